#pragma once

// The client's messages, parsed from complete message payloads. Pure functions without I/O, so
// that they can be fuzzed; every length is checked against the bytes that are really there.

#include "sandbox/tds/PayloadReader.h"
#include "sandbox/tds/TdsProtocol.h"
#include "sandbox/tsql/SqlType.h"
#include "sandbox/tsql/SqlValue.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kestrin::sandbox {

struct PreloginRequest
{
    uint8_t encryption = 0x02; // ENCRYPT_NOT_SUP when the client sent no option
};

struct LoginRequest
{
    uint32_t tdsVersion = 0;
    uint32_t packetSize = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString language;
    QString database;
};

struct BatchRequest
{
    uint64_t transaction = 0; // the descriptor of ALL_HEADERS
    QString text;
};

struct RpcParameter
{
    QString name;
    bool output = false;
    QString invalidType; // the type of a value that is none of it (the call fails with 8023)
    SqlType type;
    SqlValue value;
};

struct RpcCall
{
    uint16_t procId = 0; // nonzero when the procedure was called by number
    QString procName;
    std::vector<RpcParameter> parameters;
};

struct RpcRequest
{
    uint64_t transaction = 0;
    std::vector<RpcCall> calls;
};

struct TransactionRequest
{
    uint64_t transaction = 0;
    tds::TmRequest type = tds::TmRequest::Begin;
    QString name;            // of the transaction or the savepoint; may be empty
    bool beginAfter = false; // fBeginXact of commit and rollback
};

PreloginRequest ParsePrelogin(QByteArrayView payload);
LoginRequest ParseLogin(QByteArrayView payload);
BatchRequest ParseBatch(QByteArrayView payload);
RpcRequest ParseRpc(QByteArrayView payload);
TransactionRequest ParseTransaction(QByteArrayView payload);

} // namespace kestrin::sandbox
