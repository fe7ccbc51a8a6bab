#pragma once

#include "platform/widgets/Edit.h"

class QPlainTextEdit;

namespace kestrin {

class TcxMemo;

class TcxMemoProperties : public TcxCustomEditProperties
{
public:
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;
};

// The lines of a memo.
class TcxMemoLines
{
public:
    explicit TcxMemoLines(TcxMemo* memo) : m_memo(memo) {}

    int Count() const;
    QString operator[](int index) const;
    void Add(const QString& line);
    void Clear();
    QString Text() const;
    void SetText(const QString& text);

private:
    // Runs a change made by the program: it does not count as the user's edit.
    template <class Change> void ProgramChange(Change change);

    TcxMemo* m_memo;
};

// The suite's multi-line text editor; its text lives in an inner editor (a QPlainTextEdit named
// "InnerMemo").
class TcxMemo : public TcxCustomEdit
{
    Q_OBJECT
public:
    explicit TcxMemo(QWidget* parent = nullptr, bool inPlace = false);

    TcxMemoLines& Lines() { return m_lines; }
    const TcxMemoLines& Lines() const { return m_lines; }

protected:
    void PropertiesChanged() override;
    void StyleChanged() override;
    void LayoutContent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    friend class TcxMemoLines;

    QPlainTextEdit* m_innerMemo;
    TcxMemoLines m_lines;
    bool m_programChange = false;
};

} // namespace kestrin
