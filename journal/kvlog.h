#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <exception>

struct sqlite3;

namespace kestrin {

// The journal's settings; all empty at start. A file name switches the journal on: from then on
// it serves the access layer's journal entry points (JournalAction, JournalException).
const QString& JournalFileName();
void SetJournalFileName(const QString& fileName);
const QString& JournalAppName();
void SetJournalAppName(const QString& appName);
const QString& JournalBuildNo();
void SetJournalBuildNo(const QString& buildNo);

// The journal of actions and exceptions in the SQLite table Log. Entries are queued as ready
// statements and written once a second, all of them in one transaction; a batch that fails stays
// queued and is tried again a second later. Entries are made and written on the main thread only.
class TkvLog : public QObject
{
    Q_OBJECT
public:
    ~TkvLog() override;

    // Appends to the queue and starts the timer when it is not running.
    void QueueStatement(const QString& statement);
    // The timer's tick: writes the queue in one transaction.
    void Flush();

    // Whether the journal file could be opened (its folder exists and is writable).
    bool IsOpen() const { return m_db != nullptr; }
    const QStringList& Queue() const { return m_queue; }
    bool FlushPending() const { return m_timer.isActive(); }

private:
    friend TkvLog* Journal();
    explicit TkvLog(const QString& fileName);
    bool RunBatch(const QString& sql);

    sqlite3* m_db = nullptr;
    QTimer m_timer;
    QStringList m_queue;
};

// The journal; nullptr while JournalFileName is empty. Created on first use, on the main thread.
TkvLog* Journal();
// Frees the journal as shutdown does, writing what is still queued first.
void FreeJournal();

// The access layer's entry points as the journal serves them. Entries made off the main thread
// are handed to it.
void LogAction(QObject* sender, const QString& operation, const QString& detail);
void LogException(const std::exception* error, QObject* sender, const QString& operation,
                  const QString& bugReport);

// A value as the journal's statements write it: NUL characters removed, an empty text as NULL,
// any other text as a string literal.
QString SqlValue(const QString& text);

} // namespace kestrin
