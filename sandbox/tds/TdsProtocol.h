#pragma once

// Wire constants of TDS 7.4 as the sandbox speaks it.

#include <cstdint>

namespace kestrin::sandbox::tds {

enum class PacketType : uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    Reply = 0x04,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Prelogin = 0x12,
};

constexpr int kHeaderSize = 8;
constexpr uint8_t kStatusEndOfMessage = 0x01;
constexpr uint8_t kStatusIgnore = 0x02; // with the end of a message: discard it
constexpr uint8_t kStatusResetConnection = 0x08;
constexpr uint8_t kStatusResetConnectionKeepTransaction = 0x10;
constexpr int kDefaultPacketSize = 4096;
constexpr int kMinPacketSize = 512;
constexpr int kMaxPacketSize = 32767;

// The PRELOGIN ENCRYPTION values.
namespace encryption {
constexpr uint8_t kOff = 0x00; // available; only the login is encrypted
constexpr uint8_t kOn = 0x01;
constexpr uint8_t kNotSupported = 0x02;
constexpr uint8_t kRequired = 0x03;
} // namespace encryption

enum class Token : uint8_t {
    ReturnStatus = 0x79,
    ColMetadata = 0x81,
    Error = 0xAA,
    Info = 0xAB,
    ReturnValue = 0xAC,
    LoginAck = 0xAD,
    Row = 0xD1,
    EnvChange = 0xE3,
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

namespace done {
constexpr uint16_t kFinal = 0x0000;
constexpr uint16_t kMore = 0x0001;
constexpr uint16_t kError = 0x0002;
constexpr uint16_t kInTransaction = 0x0004;
constexpr uint16_t kCount = 0x0010;
constexpr uint16_t kAttention = 0x0020;
} // namespace done

enum class EnvChange : uint8_t {
    Database = 1,
    Language = 2,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
    ResetConnection = 18,
};

// Data types on the wire (TYPE_INFO's first byte).
enum class WireType : uint8_t {
    Null = 0x1F,
    Int1 = 0x30,
    Bit = 0x32,
    Int2 = 0x34,
    Int4 = 0x38,
    DateTime4 = 0x3A,
    Real = 0x3B,
    Money = 0x3C,
    DateTime = 0x3D,
    Float = 0x3E,
    Money4 = 0x7A,
    Int8 = 0x7F,
    Guid = 0x24,
    IntN = 0x26,
    DateN = 0x28,
    TimeN = 0x29,
    DateTime2N = 0x2A,
    DateTimeOffsetN = 0x2B,
    BitN = 0x68,
    DecimalN = 0x6A,
    NumericN = 0x6C,
    FloatN = 0x6D,
    MoneyN = 0x6E,
    DateTimeN = 0x6F,
    BigVarBinary = 0xA5,
    BigVarChar = 0xA7,
    BigBinary = 0xAD,
    BigChar = 0xAF,
    NVarChar = 0xE7,
    NChar = 0xEF,
    Text = 0x23,
    Image = 0x22,
    NText = 0x63,
};

// Transaction manager request types.
enum class TmRequest : uint16_t {
    Begin = 5,
    Commit = 7,
    Rollback = 8,
    Save = 9,
};

// Procedure ids of the system procedures a client may call by number.
enum class ProcId : uint16_t {
    ExecuteSql = 10,
    Prepare = 11,
    Execute = 12,
    PrepExec = 13,
    Unprepare = 15,
};

} // namespace kestrin::sandbox::tds
