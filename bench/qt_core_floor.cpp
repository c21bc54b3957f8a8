// The floor that start-up benchmarks stand beside: a Qt Core program that reads a
// couple of options, as a command-line tool does, and exits.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("book"), QStringLiteral("A file name."), QStringLiteral("FILE")},
        {QStringLiteral("dry-run"), QStringLiteral("A switch.")},
    });
    parser.process(app);
    std::printf("%s %d\n", qPrintable(parser.value(QStringLiteral("book"))),
                int(parser.isSet(QStringLiteral("dry-run"))));
    return 0;
}
