#pragma once

#include <QString>

namespace krt::app {

enum class DbKind
{
    SQLite,
    PostgreSQL
};

// Where the data live. Written on the command line as
//   sqlite:/path/to/file.db
//   postgres://user:password@host:port/database
struct DbOptions
{
    DbKind kind = DbKind::SQLite;
    QString path; // SQLite file
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString user;
    QString password;
    QString database;

    static DbOptions sqlite(const QString& path);
    static DbOptions postgres(const QString& host, int port, const QString& user,
                              const QString& database, const QString& password = {});
    // Throws AppError on a text that is neither form.
    static DbOptions parse(const QString& text);
    // The same text without the password, for logs.
    QString describe() const;
};

} // namespace krt::app
