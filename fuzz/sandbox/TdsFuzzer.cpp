// A client's byte stream through packet reassembly and every message parser.
#include "sandbox/tds/TdsPackets.h"
#include "sandbox/tds/TdsRequests.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlParser.h"

#include <cstddef>
#include <cstdint>

using namespace kestrin::sandbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageAssembler assembler(1 << 20);
    assembler.Append(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        // A ProtocolError from Next ends the run through the outer catch. Errors from one
        // message's parser are caught inside the loop, so later messages are still parsed.
        while (std::optional<ClientMessage> message = assembler.Next()) {
            try {
                switch (message->type) {
                case tds::PacketType::Prelogin:
                    ParsePrelogin(message->payload);
                    break;
                case tds::PacketType::Login7:
                    ParseLogin(message->payload);
                    break;
                case tds::PacketType::SqlBatch:
                    // The batch text goes on to the T-SQL parser, which is why SqlError is caught
                    // too.
                    SqlParser(ParseBatch(message->payload).text).ParseBatch();
                    break;
                case tds::PacketType::Rpc:
                    ParseRpc(message->payload);
                    break;
                case tds::PacketType::TransactionManager:
                    ParseTransaction(message->payload);
                    break;
                // Other packet types are reassembled but not parsed.
                default:
                    break;
                }
            } catch (const ProtocolError&) {
            } catch (const SqlError&) {
            }
        }
    } catch (const ProtocolError&) {
    }
    return 0;
}
