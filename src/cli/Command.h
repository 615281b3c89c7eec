#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace dr420::cli {

enum Exit { AllOk = 0, SomeFailed = 1, UsageOrConnection = 2 };

// One command of dr420-cli: its usage, the options it takes (any other is a
// usage error) and what it does with the words after its name.
struct Command {
    QString name;
    QString synopsis;
    QString summary;
    QList<QCommandLineOption> options;
    int (*run)(const QCommandLineParser &parser, const QStringList &args);
};

// Each defined in a file of its own.
Command readCommand();
Command writeCommand();
Command downloadCommand();
Command uploadCommand();
Command listCommand();
Command diffCommand();
Command restoreCommand();
Command scopeCommand();
Command scanCommand();
Command monitorCommand();

} // namespace dr420::cli
