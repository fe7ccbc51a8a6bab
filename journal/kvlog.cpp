/*
 * Journals application actions and exceptions as rows of the SQLite table Log. The settings live
 * in function-local statics, and a non-empty file name installs LogAction and LogException as the
 * access layer's handlers. Each entry point fills an Entry and Submit hands it to the main thread.
 * There Write reads the focused form and control, builds one INSERT statement with SqlValue,
 * echoes it to stderr when the WINDBG switch was given, and queues it on the TkvLog singleton. A
 * one-second timer then writes the whole queue in one transaction, and a batch that fails is kept
 * for the next tick.
 */
#include "journal/kvlog.h"

#include "dbaccess/kvDatabase.h"
#include "platform/core/Clock.h"
#include "platform/core/Cursor.h"
#include "platform/core/Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace kestrin {

namespace {

// AnNo is an INTEGER PRIMARY KEY and Cas defaults to CURRENT_TIMESTAMP, so SQLite fills both and
// InsertStatement never names them.
const QString CreateLogTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Log (AnNo INTEGER PRIMARY KEY, Cas DATETEXT DEFAULT "
    "CURRENT_TIMESTAMP, AppName TEXT,FormName TEXT,ControlName TEXT,Sendername TEXT,ObjectName "
    "TEXT,Operation TEXT,ExceptObject TEXT,BuildNo INTEGER,TickCount INTEGER,Error "
    "TEXT,SenderProp TEXT);");
// How long a batch waits for another connection's lock on the file before its exec fails and the
// batch is queued again.
constexpr int BusyTimeoutMs = 4000;
constexpr int FlushIntervalMs = 1000;

struct Settings
{
    QString fileName;
    QString appName;
    QString buildNo;
};

// Function-local statics are built on first use, so the settings and the journal exist whenever
// another translation unit first reaches them.
Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

std::unique_ptr<TkvLog>& Singleton()
{
    // Owning the journal here lets FreeJournal's reset run the destructor, which writes what is
    // still queued.
    static std::unique_ptr<TkvLog> journal;
    return journal;
}

// The switch "WINDBG" on the command line, after "-" or "/", in any case.
bool DebuggerOutputWanted()
{
    QStringList arguments;
    if (QCoreApplication::instance()) {
        arguments = QCoreApplication::arguments();
    } else {
        // Without an application object the raw arguments are only where the system keeps them.
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // The file holds the arguments separated by NULs, and the trailing NUL yields an empty
            // last element, which matches no switch.
            for (const QByteArray& argument : cmdline.readAll().split('\0'))
                arguments.append(QString::fromLocal8Bit(argument));
        }
    }
    for (const QString& argument : arguments) {
        // "-windbg" and "/WinDbg" match; "--windbg" does not, because mid(1) leaves "-windbg".
        if ((argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'))) &&
            argument.mid(1).compare(QLatin1String("WINDBG"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool DebuggerOutputOn()
{
    // The command line is read once, on the first call, and the answer is kept for the life of the
    // process.
    static const bool wanted = DebuggerOutputWanted();
    return wanted;
}

void DebuggerOutput(const QStringList& values)
{
    std::fprintf(stderr, "%s\n", values.join(QLatin1Char(',')).toLocal8Bit().constData());
}

bool FolderIsWritable(const QString& fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo(folder).isDir())
        return false;
    // The X's are replaced to make a unique name. The probe only has to open, and the
    // QTemporaryFile removes its file again when it goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("qztXXXXXX")));
    return probe.open();
}

QString ClassNameOf(const QObject* object)
{
    const QString name = QString::fromLatin1(object->metaObject()->className());
    // Strips any namespace, so "kestrin::TkvDataset" becomes "TkvDataset".
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

QString ClassNameOf(const std::exception& error)
{
    // The platform's own exceptions name themselves; any other type is demangled from typeid where
    // the ABI header exists, and status 0 means the demangle succeeded. Otherwise the raw mangled
    // name is used.
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->ClassName();
    const char* mangled = typeid(error).name();
#if __has_include(<cxxabi.h>)
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    if (status == 0 && readable)
        return QString::fromLatin1(readable.get());
#endif
    return QString::fromLatin1(mangled);
}

QString MessageOf(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

struct FocusNames
{
    QString form;
    QString control;
};

// The active form is the outermost widget of the active window above the focus; the focus is a
// control only when it is not that form itself.
FocusNames CurrentFocus()
{
    // Without a GUI application there is no focus object, so both names stay empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QObject* focus = QGuiApplication::focusObject();
    QObject* form = nullptr;
    // Walks from the focus up through its parents and keeps the last matching widget, so the
    // outermost active-window widget wins.
    for (QObject* o = focus; o; o = o->parent()) {
        if (o->isWidgetType() && o->property("isActiveWindow").toBool())
            form = o;
    }
    FocusNames names;
    if (form)
        names.form = form->objectName();
    if (focus && focus != form)
        names.control = focus->objectName();
    return names;
}

// What an entry says, taken when it is made; the focus is read where the entry is written.
struct Entry
{
    bool exception = false;
    QString formName; // action entries: the sender's owner
    QString senderName;
    QString objectName;
    QString operation;
    QString exceptObject;
    QString error;
    QString senderProp;
    uint32_t tickCount = 0;
};

QString SenderDetails(QObject* sender)
{
    if (const auto* dataSet = qobject_cast<TkvDataset*>(sender))
        return QStringLiteral("TableName --> ") + dataSet->UpdatingTable +
               QStringLiteral("\r\nSQL --> ") + dataSet->SQL.Text();
    if (const auto* script = qobject_cast<TkvScript*>(sender))
        return QStringLiteral("SQL --> ") + (script->SQL() ? script->SQL()->Text() : QString());
    if (const auto* storedProc = qobject_cast<TkvStoredProc*>(sender))
        return QStringLiteral("SP name --> ") + storedProc->StoredProcName();
    return {};
}

QString InsertStatement(const Entry& entry, const FocusNames& focus)
{
    // An exception entry takes the focused form; an action entry keeps the sender's owner that
    // LogAction recorded.
    const QString formName = entry.exception ? focus.form : entry.formName;
    QString sql = entry.exception
                      ? QStringLiteral(" insert into log (FormName, ControlName, SenderName, "
                                       "ObjectName, AppName, BuildNo, TickCount, Operation, "
                                       "ExceptObject, Error, SenderProp)  values (")
                      : QStringLiteral(" insert into log (FormName, ControlName, SenderName, "
                                       "ObjectName, AppName, BuildNo, TickCount, Operation, "
                                       "SenderProp)  values (");
    // The first six values follow the column list in order. TickCount is then written unquoted,
    // and every statement ends in "); " so that Flush can join statements into one script.
    for (const QString& value : {formName, focus.control, entry.senderName, entry.objectName,
                                 JournalAppName(), JournalBuildNo()})
        sql += SqlValue(value) + QLatin1Char(',');
    sql += QString::number(entry.tickCount) + QStringLiteral(", ") + SqlValue(entry.operation);
    if (entry.exception)
        sql += QLatin1Char(',') + SqlValue(entry.exceptObject) + QLatin1Char(',') +
               SqlValue(entry.error);
    sql += QLatin1Char(',') + SqlValue(entry.senderProp) + QStringLiteral("); ");
    return sql;
}

void Write(const Entry& entry)
{
    TkvLog* journal = Journal();
    if (!journal)
        return;
    const FocusNames focus = CurrentFocus();
    // The echo's texts are built only when it is on: entries come by the thousand.
    if (entry.exception && DebuggerOutputOn()) {
        // The exception echo uses the focused form and is printed before the statement is built;
        // the action echo below uses the owner name.
        DebuggerOutput({SqlValue(focus.form), SqlValue(focus.control), SqlValue(entry.senderName),
                        SqlValue(entry.objectName), SqlValue(entry.operation),
                        SqlValue(entry.exceptObject), SqlValue(entry.error),
                        SqlValue(entry.senderProp)});
    }
    const QString statement = InsertStatement(entry, focus);
    if (!entry.exception && DebuggerOutputOn()) {
        DebuggerOutput({SqlValue(entry.formName), SqlValue(focus.control),
                        SqlValue(entry.senderName), SqlValue(entry.objectName),
                        SqlValue(entry.operation), SqlValue(entry.senderProp)});
    }
    journal->QueueStatement(statement);
}

// The queue belongs to the main thread: entries made elsewhere travel there.
void Submit(Entry entry)
{
    // On the main thread the entry is written at once. From any other thread it is queued to the
    // application object's thread, and with no application object it is dropped.
    if (IsMainThread()) {
        Write(entry);
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [entry = std::move(entry)] { Write(entry); }, Qt::QueuedConnection);
}

} // namespace

const QString& JournalFileName()
{
    return TheSettings().fileName;
}

void SetJournalFileName(const QString& fileName)
{
    TheSettings().fileName = fileName;
    // An empty name leaves the handlers installed; Journal then returns nullptr, so entries go
    // nowhere.
    if (!fileName.isEmpty())
        InstallJournalHandlers({LogAction, LogException});
}

const QString& JournalAppName()
{
    return TheSettings().appName;
}

void SetJournalAppName(const QString& appName)
{
    TheSettings().appName = appName;
}

const QString& JournalBuildNo()
{
    return TheSettings().buildNo;
}

void SetJournalBuildNo(const QString& buildNo)
{
    TheSettings().buildNo = buildNo;
}

// For example, "O'Neil" becomes 'O''Neil', while "" or a text of NULs alone becomes NULL.
QString SqlValue(const QString& text)
{
    QString value = text;
    value.remove(QChar(u'\0'));
    if (value.isEmpty())
        return QStringLiteral("NULL");
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// ---- TkvLog

TkvLog* Journal()
{
    // Called off the main thread before the journal exists, this returns nullptr, and Submit has
    // already moved every Write to the main thread.
    if (JournalFileName().isEmpty())
        return nullptr;
    std::unique_ptr<TkvLog>& journal = Singleton();
    // Its timer belongs to the thread that creates it: the main thread.
    if (!journal && IsMainThread())
        journal.reset(new TkvLog(JournalFileName()));
    return journal.get();
}

void FreeJournal()
{
    Singleton().reset();
}

// The timer is set up before the file checks, so a journal whose file could not be opened still
// queues entries; RunBatch then fails every flush and the queue is kept.
TkvLog::TkvLog(const QString& fileName)
{
    m_timer.setInterval(FlushIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TkvLog::Flush);
    if (!FolderIsWritable(fileName))
        return;
    const QByteArray path = QFile::encodeName(fileName);
    // A missing file is first created with SQLITE_OPEN_CREATE and closed. The real connection
    // below opens it without that flag and so fails for a file that still cannot be made.
    if (!QFileInfo::exists(fileName)) {
        sqlite3* created = nullptr;
        sqlite3_open_v2(path.constData(), &created, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_close(created);
    }
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_exec(m_db, "PRAGMA auto_vacuum = 1;", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, CreateLogTable.toUtf8().constData(), nullptr, nullptr, nullptr);
}

TkvLog::~TkvLog()
{
    // Entries of the last second are written, not lost.
    Flush();
    m_timer.stop();
    sqlite3_close(m_db);
}

void TkvLog::QueueStatement(const QString& statement)
{
    m_queue.append(statement);
    if (!m_timer.isActive())
        m_timer.start();
}

void TkvLog::Flush()
{
    // Stopping first leaves the timer idle until QueueStatement starts it again, so an empty queue
    // costs no ticks.
    m_timer.stop();
    if (m_queue.isEmpty())
        return;
    const QString text = m_queue.join(QLatin1String("\r\n"));
    m_queue.clear();
    if (!RunBatch(QStringLiteral("BEGIN DEFERRED;\r\n") + text +
                  QStringLiteral(" COMMIT TRANSACTION "))) {
        // The failed text goes back as a single element ahead of anything queued meanwhile, so the
        // retry keeps the original order.
        m_queue.append(text);
        m_timer.start();
    }
}

bool TkvLog::RunBatch(const QString& sql)
{
    if (!m_db)
        return false;
    // Set before every batch, so each exec waits for a busy file for up to BusyTimeoutMs.
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // A batch that stopped half way leaves its transaction open; the retry must start afresh.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// ---- Entry points

// The file name is looked at where the entry is written, on the main thread.
void LogAction(QObject* sender, const QString& operation, const QString& detail)
{
    // Action entries are gated by TraceToJournal; exception entries are not.
    if (!TraceToJournal())
        return;
    Entry entry;
    QObject* owner = sender ? sender->parent() : nullptr;
    // "<nil>" is recorded both when there is no sender and when the sender has no parent.
    entry.formName = owner ? owner->objectName() : QStringLiteral("<nil>");
    if (sender) {
        entry.senderName = ClassNameOf(sender);
        entry.objectName = sender->objectName();
    }
    entry.operation = operation;
    entry.senderProp = detail;
    entry.tickCount = GetTickCount();
    Submit(std::move(entry));
}

void LogException(const std::exception* error, QObject* sender, const QString& operation,
                  const QString& bugReport)
{
    // Aborts are never journaled.
    if (error && dynamic_cast<const EAbort*>(error))
        return;
    Entry entry;
    entry.exception = true;
    entry.tickCount = GetTickCount();
    // A missing sender is replaced by the application object; "<Unknown class>" appears only when
    // there is no application object either.
    if (!sender)
        sender = QCoreApplication::instance();
    entry.senderName = sender ? ClassNameOf(sender) : QStringLiteral("<Unknown class>");
    if (sender)
        entry.objectName = sender->objectName();
    if (error) {
        entry.exceptObject = ClassNameOf(*error);
        entry.error = MessageOf(*error);
    }
    entry.operation = operation;
    // For this sender the operation text moves into SenderProp, and Operation is recorded as
    // "ExecStep".
    if (entry.senderName.compare(QLatin1String("TTolvHelper"), Qt::CaseInsensitive) == 0) {
        entry.senderProp = operation;
        entry.operation = QStringLiteral("ExecStep");
    } else {
        try {
            entry.senderProp = SenderDetails(sender);
        } catch (const std::exception&) {
            // The entry matters more than its details.
        }
    }
    // The bug report goes after any sender details, so a report without details still starts with
    // a line break.
    if (!bugReport.isEmpty())
        entry.senderProp += QStringLiteral("\r\nBug Report --> ") + bugReport;
    Submit(std::move(entry));
}

} // namespace kestrin
