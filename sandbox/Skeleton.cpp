namespace kestrin {} // namespace kestrin
