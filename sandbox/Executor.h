#pragma once

#include "sandbox/storage/Catalog.h"
#include "sandbox/storage/Database.h"
#include "sandbox/storage/Sqlite.h"
#include "sandbox/tsql/SqlAst.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlTranslator.h"

#include <QHash>

#include <map>
#include <memory>

namespace kestrin::sandbox {

// Where the results of statements go: the TDS session or the command line.
class ResultSink
{
public:
    virtual ~ResultSink() = default;
    // Before each statement runs; may end the session (a fault).
    virtual void StatementStarting() {}
    virtual void Columns(const std::vector<ResultColumn>& columns) = 0;
    virtual void Row(const std::vector<ResultColumn>& columns, const Cell* cells) = 0;
    // The end of one statement, with its row count when it has one.
    virtual void Done(std::optional<uint64_t> count) = 0;
    virtual void Info(int number, const QString& text) = 0;
    // A statement failed; the batch goes on.
    virtual void Error(const SqlError& error) = 0;
    virtual void DatabaseChanged(const QString& oldName, const Database& database) = 0;
    enum class Transaction { Began, Committed, RolledBack };
    virtual void TransactionChanged(Transaction change) = 0;
    virtual void ReturnStatus(int status) = 0;
    // WAITFOR DELAY; a session ends the wait early when the client cancels.
    virtual void Wait(int milliseconds);
    // Whether the client cancelled the running request; asked while a statement waits for a
    // lock, which then ends at once.
    virtual bool CancelRequested() { return false; }
};

// A procedure argument as an RPC or EXEC passes it.
struct Argument
{
    QString name; // "@x", or empty for a positional argument
    TypedValue value;
    bool output = false;
};

struct ProcedureOutcome
{
    int returnStatus = 0;
    struct Output
    {
        int ordinal = 0; // the argument's position
        QString name;
        TypedValue value;
    };
    std::vector<Output> outputs;
};

// The state of one session that statements read and change.
struct SessionState
{
    int spid = 0;
    QString login;
    QString hostName;
    QString appName;
    bool noCount = false;
    int64_t rowCount = 0;
    int lastError = 0;
    std::optional<TypedValue> identity;

    // What a reset of the connection restores.
    void ResetOptions()
    {
        noCount = false;
        rowCount = 0;
        lastError = 0;
        identity.reset();
    }
};

// Runs T-SQL batches and procedures against a data folder for one session: translation to
// SQLite, statement atomicity, transactions (@@TRANCOUNT), variables and the system procedures.
class Executor
{
public:
    Executor(const QString& dataFolder, SessionState& state);
    ~Executor();

    Catalog& Catalogue() { return m_catalog; }
    // Makes a database current (at login, for USE and for the direct path); raises 911.
    void Use(const QString& name, ResultSink* sink);
    Database& Current() { return *m_current; }

    // Parses the whole batch, then runs it; raises SqlError on the first error.
    void ExecuteBatch(const QString& text, ResultSink& sink);
    // A batch with sp_executesql's parameter definitions bound to positional or named values;
    // the outcome holds the OUTPUT parameters, numbered by their value's position.
    ProcedureOutcome ExecuteSql(const QString& text, const QString& definitions,
                                const std::vector<Argument>& values, ResultSink& sink);
    ProcedureOutcome ExecuteProcedure(const QString& name, const std::vector<Argument>& arguments,
                                      ResultSink& sink);
    // The columns a batch's first result set would have (sp_prepare), with every declared
    // parameter NULL; empty for none.
    std::vector<ResultColumn> Describe(const QString& text, const QString& definitions);

    int TransactionCount() const { return m_transactionCount; }
    // The name of the outermost BEGIN counts; ROLLBACK may repeat it.
    void BeginTransaction(ResultSink* sink, const QString& name = QString());
    void CommitTransaction(ResultSink* sink);
    // With a savepoint's name, undoes what followed it and the transaction goes on; any other
    // name must be the transaction's (6401).
    void RollbackTransaction(ResultSink* sink, const QString& name = QString());
    void SaveTransaction(const QString& name);
    // The session as it was after its login: the database current again, the transaction
    // rolled back (unless kept), the options at their defaults.
    void Reset(const QString& database, bool keepTransaction);

private:
    enum class Flow { Next, Return };
    using Variables = QHash<QString, TypedValue>;

    std::optional<TypedValue> Variable(const QString& name) const;
    Variables RunBatch(const QString& text, ResultSink& sink, Variables scope);
    Variables BindParameters(const QString& definitions, const std::vector<Argument>& values,
                             std::vector<ProcedureOutcome::Output>& outputs);

    Database& Open(const DatabaseEntry& entry);
    void Enlist(Database& database);
    void RollbackTo(size_t savepoint);
    void EndTransaction();
    Flow Run(const Statement& statement, ResultSink& sink);
    Flow RunBody(const Statement& statement, ResultSink& sink);
    void RunSelect(const SelectStatement& select, ResultSink& sink);
    void RunQuery(const SqliteQuery& query, ResultSink& sink);
    void RunInsert(const InsertStatement& insert, ResultSink& sink);
    void RunUpdate(const UpdateStatement& update, ResultSink& sink);
    void RunDelete(const DeleteStatement& deletion, ResultSink& sink);
    void RunCreateTable(const CreateTableStatement& create);
    void RunCreateRoutine(const CreateRoutineStatement& create);
    void RunExecute(const ExecuteStatement& exec, ResultSink& sink);
    void RunSet(const SetOptionStatement& set);
    void RunRaise(const RaiseStatement& raise, ResultSink& sink);
    Flow RunTryCatch(const TryCatchStatement& statement, ResultSink& sink);
    void RunWait(const WaitStatement& wait, ResultSink& sink);
    void RunTransaction(const TransactionStatement& statement, ResultSink& sink);
    void RunDeclare(const DeclareStatement& declare);
    void RunSetVariable(const SetVariableStatement& set);
    bool RunSystemProcedure(const QString& name, const std::vector<Argument>& arguments,
                            ResultSink& sink, ProcedureOutcome& outcome);
    void PrimaryKeys(const std::vector<Argument>& arguments, ResultSink& sink);
    void Tables(const std::vector<Argument>& arguments, ResultSink& sink);
    void ColumnsOf(const std::vector<Argument>& arguments, ResultSink& sink);
    TypedValue Evaluate(const Expr& expr);
    bool EvaluateCondition(const Expr& condition);
    TypedValue EvaluateText(const QString& expression, const SqlType& type);
    uint64_t RunChange(const SqliteQuery& query);
    SqlTranslator Translator();

    QString m_folder;
    SessionState& m_state;
    Catalog m_catalog;
    std::map<int, std::unique_ptr<Database>> m_databases;
    Database* m_current = nullptr;
    int m_transactionCount = 0;
    std::vector<Database*> m_enlisted; // databases with an open SQLite transaction
    LockWait m_lockWait;
    QString m_transactionName;
    struct Savepoint
    {
        QString name;
        size_t enlisted = 0; // the databases enlisted when it was set
    };
    std::vector<Savepoint> m_savepoints;
    std::vector<Variables> m_scopes;
    std::vector<QString> m_procedures; // the procedures running, innermost last
    int m_tryDepth = 0;                // TRY blocks running
    std::vector<SqlError> m_caught;    // the errors the running CATCH blocks handle
};

} // namespace kestrin::sandbox
