/*
 * Wraps one SQLite connection made through Qt SQL behind a cursor-style interface. Open checks the
 * file kind and has a helper process copy an Access file into a private SQLite file. It then opens
 * a uniquely named connection, applies engine guards and probes the schema. OpenRecordset and
 * ExecuteSql run prepared statements, reused by their SQL text, and the Field accessors read the
 * current row of the last recordset. Before each statement, startStatement sets a time budget that
 * the progress handler enforces. Errors are shown through fail and the methods return false.
 */
#include "ADOConn.h"

#include "DatabaseFile.h"
#include "common/Messages.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <chrono>
#include <sqlite3.h>

namespace dr420 {
namespace {
// Each ADOConn needs its own connection name, because Qt keeps connections in a process-wide
// registry by name.
QAtomicInt g_connections;

// Prefers the driver's own text. Chopping '\n' and then '\r' removes a trailing "\r\n" as well as
// a lone "\n".
QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    // One trailing line break is dropped, as system messages carry one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
} // namespace

// Reached by the progress handler through a raw pointer; ADOConn holds it behind a unique_ptr, so
// its address does not change.
struct EngineWatch {
    qint64 deadline = 0; // steady clock, ms
    bool stopped = false;
};

namespace {
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Called by SQLite about every 1000 virtual machine steps. `stopped` lets engineError tell a
// timeout apart from other errors.
int onProgress(void *context)
{
    auto *watch = static_cast<EngineWatch *>(context);
    if (nowMs() <= watch->deadline)
        return 0;
    watch->stopped = true;
    return 1; // SQLITE_INTERRUPT for the running statement
}

// Returns null unless the driver is the SQLite one, and guardEngine then fails.
sqlite3 *engineHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

// Any file may come from anyone: its schema runs no code of ours. Triggers
// never fire (a trigger in a definitions file changed saved values),
// functions with side effects are refused in views, and the file cannot be
// damaged on purpose through the connection. A text longer than any
// parameter's fails its statement before it is read into memory.
bool guardEngine(const QSqlDatabase &db, void *watch)
{
    sqlite3 *h = engineHandle(db);
    if (!h)
        return false;
    sqlite3_progress_handler(h, 1000, &onProgress, watch);
    int applied = 0;
    // Each setting is read back through `applied`; the connection counts as guarded only if every
    // one took effect.
    bool ok = sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) == SQLITE_OK && applied == 1;
    ok = ok && sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied) == SQLITE_OK && applied == 0;
    ok = ok && sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &applied) == SQLITE_OK && applied == 0;
    // A longer text or blob fails with SQLITE_TOOBIG, which engineError turns into its own
    // message.
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, ADOConn::kMaxValueBytes);
    return ok;
}
} // namespace

ADOConn::ADOConn(QString path)
    : m_path(std::move(path))
    , m_watch(std::make_unique<EngineWatch>())
{
}

void ADOConn::startStatement()
{
    // Must run before each statement; otherwise an old deadline could interrupt it at once, or
    // `stopped` could be left over from an earlier one.
    m_watch->deadline = nowMs() + kStatementLimitMs;
    m_watch->stopped = false;
}

QString ADOConn::engineError(const QSqlError &e) const
{
    // The size error is checked first, so it is reported even if the deadline also passed.
    if (e.nativeErrorCode() == QString::number(SQLITE_TOOBIG))
        return QStringLiteral("'%1' holds a value longer than %2 KB: it is damaged or is not a parameter file.")
            .arg(m_path, QString::number(kMaxValueBytes / 1024));
    if (m_watch->stopped)
        return QStringLiteral("Reading '%1' took more than %2 s and was stopped: the file is damaged or is not a "
                              "parameter file.")
            .arg(m_path, QString::number(kStatementLimitMs / 1000));
    return errorText(e);
}

ADOConn::~ADOConn()
{
    Close();
}

bool ADOConn::fail(const QString &text)
{
    showMessage(text, QString(), MessageIcon::Error);
    return false;
}

QSqlDatabase ADOConn::database() const
{
    // False: fetching the connection does not open it.
    return QSqlDatabase::database(m_connection, false);
}

bool ADOConn::Open()
{
    // Reopening first drops the previous connection, cached queries and temporary copy.
    Close();
    const DatabaseKind kind = databaseKind(m_path);
    switch (kind) {
    case DatabaseKind::Missing: return fail(QStringLiteral("Could not find file '%1'.").arg(m_path));
    case DatabaseKind::Unreadable: return fail(QStringLiteral("Cannot open '%1': permission denied or file busy.").arg(m_path));
    case DatabaseKind::Unknown: return fail(QStringLiteral("Unrecognized database format '%1'.").arg(m_path));
    case DatabaseKind::NotAFile: return fail(QStringLiteral("'%1' is not a file (a pipe, a device or a folder).").arg(m_path));
    default: break;
    }
    // For example: dr420-db-0, then dr420-db-1.
    m_connection = QStringLiteral("dr420-db-%1").arg(g_connections.fetchAndAddRelaxed(1));
    {
        m_accessCopy = isAccessKind(kind);
        QString target = m_path;
        if (m_accessCopy) {
            // Read by the helper process into a private copy.
            m_importDir = std::make_unique<QTemporaryDir>();
            target = m_importDir->filePath(QStringLiteral("import.sqlite"));
            QString error;
            if (!m_importDir->isValid() || !importAccessDatabaseIsolated(m_path, target, &error)) {
                // Resetting the QTemporaryDir deletes the directory and any partial copy.
                m_importDir.reset();
                m_connection.clear();
                return fail(error.isEmpty() ? QStringLiteral("Cannot make a private copy of '%1'.").arg(m_path) : error);
            }
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(target);
        startStatement();
        if (!db.open()) {
            const QString text = errorText(db.lastError());
            // The handle is dropped before removeDatabase, because Qt warns when a connection is
            // removed while still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            m_connection.clear();
            return fail(text.isEmpty() ? QStringLiteral("Cannot open '%1'.").arg(m_path) : text);
        }
        // A file with a SQLite header may still be damaged: make SQLite read
        // its schema now so that the damage shows here, not mid-load.
        if (!guardEngine(db, m_watch.get())) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            m_connection.clear();
            return fail(QStringLiteral("Cannot open '%1' safely: the database engine refuses its guards.").arg(m_path));
        }
        QSqlQuery probe(db);
        startStatement();
        // Reading sqlite_master makes SQLite parse the schema, now under the guards and the time
        // limit.
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            const QString text = engineError(probe.lastError());
            // The query is released before the connection is removed, for the same reason as
            // above.
            probe = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            m_connection.clear();
            return fail(text);
        }
    }
    m_open = true;
    return true;
}

bool ADOConn::OpenRecordset(const QString &sql, const QVariantList &values)
{
    m_eof = true;
    m_recordset = nullptr;
    // The cache key is the SQL text. finish() releases the previous result of the same prepared
    // query before it runs again.
    m_select = m_selects.value(sql);
    if (m_select) {
        m_select->query->finish();
    } else {
        auto select = std::make_shared<Select>();
        select->query = std::make_unique<QSqlQuery>(database());
        select->query->setForwardOnly(true);
        if (!select->query->prepare(sql))
            return fail(errorText(select->query->lastError()));
        m_select = select;
        m_selects.insert(sql, select);
    }
    QSqlQuery &query = *m_select->query;
    // Values bind by position, in the order of the placeholders.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    m_walkFailed = false;
    startStatement();
    if (!query.exec()) {
        const QString text = engineError(query.lastError());
        // With no current select, column() returns -1 and IsEOF stays true.
        m_select.reset();
        return fail(text);
    }
    // Column names are read once per prepared statement and reused on later runs.
    if (m_select->columns.isEmpty()) {
        const QSqlRecord fields = query.record();
        for (int i = 0; i < fields.count(); ++i)
            m_select->columns << fields.fieldName(i);
    }
    m_recordset = &query;
    m_eof = !query.next();
    // An error on the first step is told apart from an empty result by lastError.
    if (m_eof && query.lastError().isValid()) {
        m_walkFailed = true;
        return fail(engineError(query.lastError()));
    }
    return true;
}

int ADOConn::column(const QString &name) const
{
    if (!m_select)
        return -1;
    const QStringList &columns = m_select->columns;
    // Names match without regard to case.
    for (int i = 0; i < columns.size(); ++i) // the first of equal names wins
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList ADOConn::Columns(const QString &table)
{
    QSqlQuery query(database());
    startStatement();
    // Double quotes in the name are doubled; for example, a"b becomes "a""b". LIMIT 0 fetches no
    // rows but still yields the column names. On failure the list is empty and no message is
    // shown.
    if (!query.exec(QStringLiteral("select * from main.\"%1\" limit 0").arg(QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\"")))))
        return {};
    QStringList names;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

// Returns BINARY also when the handle, the table or the column is not found.
QString ADOConn::Collation(const QString &table, const QString &column) const
{
    const char *sequence = nullptr;
    sqlite3 *h = engineHandle(database());
    if (h && sqlite3_table_column_metadata(h, "main", table.toUtf8().constData(), column.toUtf8().constData(), nullptr,
                                           &sequence, nullptr, nullptr, nullptr) == SQLITE_OK && sequence) {
        // Only the engine's own: a name from the file never reaches a statement.
        for (const char *known : {"NOCASE", "RTRIM"})
            if (qstricmp(sequence, known) == 0)
                return QLatin1String(known);
    }
    return QStringLiteral("BINARY");
}

bool ADOConn::ExecuteSql(const QString &sql, const QVariantList &values)
{
    // The same statement again (one per parameter when saving) reuses its preparation.
    if (!m_command || m_commandText != sql) {
        m_command = std::make_unique<QSqlQuery>(database());
        m_commandText = sql;
        if (!m_command->prepare(sql)) {
            const QString text = errorText(m_command->lastError());
            m_command.reset();
            return fail(text);
        }
    }
    for (int i = 0; i < values.size(); ++i)
        m_command->bindValue(i, values[i]);
    startStatement();
    // A failed run keeps its preparation for the next call.
    if (!m_command->exec())
        return fail(engineError(m_command->lastError()));
    return true;
}

void ADOConn::Close()
{
    // The queries are released before the connection is removed.
    m_recordset = nullptr;
    m_select.reset();
    m_selects.clear();
    m_command.reset();
    m_commandText.clear();
    m_eof = true;
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = database();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
    // m_open is cleared only when a connection existed, since the early return skips it.
    m_open = false;
    m_importDir.reset();
}

bool ADOConn::IsEOF() const
{
    return !m_recordset || m_eof;
}

void ADOConn::MoveNext()
{
    if (!m_recordset || m_eof)
        return;
    // A stepping error sets m_walkFailed and shows a message; m_eof turns true, so loops over the
    // rows end.
    m_eof = !m_recordset->next();
    if (m_eof && m_recordset->lastError().isValid()) {
        m_walkFailed = true;
        fail(engineError(m_recordset->lastError()));
    }
}

bool ADOConn::HasField(const QString &column) const
{
    return !IsEOF() && this->column(column) >= 0;
}

QVariant ADOConn::Field(const QString &column) const
{
    if (IsEOF())
        return QVariant();
    const int i = this->column(column);
    return i < 0 ? QVariant() : m_recordset->value(i);
}

bool ADOConn::IsNull(const QString &column) const
{
    return Field(column).isNull();
}

QString ADOConn::Text(const QString &column, bool *ok) const
{
    const QVariant v = Field(column);
    if (ok)
        *ok = !v.isNull();
    return v.toString();
}

int ADOConn::Integer(const QString &column, bool *ok) const
{
    const QVariant v = Field(column);
    bool converted = false;
    // A null value gives 0 with *ok false; text that is not a number also gives 0 with *ok false.
    const int n = v.isNull() ? 0 : v.toInt(&converted);
    if (ok)
        *ok = converted;
    return n;
}

// For example, "yes" gives true, "0" gives false and "2.5" gives true, while "maybe" gives false
// with *ok false.
bool ADOConn::Boolean(const QString &column, bool *ok) const
{
    const QVariant v = Field(column);
    if (ok)
        *ok = !v.isNull();
    if (v.isNull())
        return false;
    const QString text = v.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return false;
    bool numeric = false;
    const double d = text.toDouble(&numeric);
    if (!numeric && ok)
        *ok = false;
    return numeric && d != 0;
}

bool ADOConn::BeginTransaction()
{
    startStatement();
    // fail returns false, so the expression is false exactly when the transaction did not begin.
    return database().transaction() || fail(engineError(database().lastError()));
}

bool ADOConn::Commit()
{
    startStatement();
    return database().commit() || fail(engineError(database().lastError()));
}

void ADOConn::Rollback()
{
    // The rollback result is not checked and no message is shown.
    database().rollback();
}

} // namespace dr420
