#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "0.0.0"
#endif

namespace tarvex {

namespace {

// The toolkit reads these itself (QGuiApplication's and QApplication's documented options); the
// parser only has to know them, and whether they take a value, so that they are not refused.
struct ToolkitOption {
    const char* name;
    bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},        {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},        {"qwindowtitle", true},  {"session", true},
    {"display", true},         {"geometry", true},           {"style", true},         {"stylesheet", true},
    {"reverse", false},        {"widgetcount", false},       {"nograb", false},       {"dograb", false},
    {"sync", false},
};

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Tarvex, a decentralised messenger: servers, direct conversations, calls and "
                       "screen shares, with a peer-to-peer node in every installation."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("portable"),
                                        QStringLiteral("Keep all data in a folder beside the program.")));
    for (const ToolkitOption& option : kToolkitOptions) {
        QCommandLineOption known(QString::fromLatin1(option.name));
        if (option.takesValue) known.setValueName(QStringLiteral("value"));
        known.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(known);
    }
    parser.addPositionalArgument(QStringLiteral("link"),
                                 QStringLiteral("tarvex:// links to open (invites, servers, messages)."),
                                 QStringLiteral("[link...]"));
}

}  // namespace

int answerCommandLineWithoutWindow(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "tarvex: %s\nTry 'tarvex --help' for the options.\n",
                     qPrintable(parser.errorText()));
        return 2;
    }
    // --help-all (the parser's own) lists the same: the toolkit's options are not the program's.
    const bool help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    if (!help && !parser.isSet(QStringLiteral("version"))) return -1;
    // The parser's texts name the program through the application object; this one needs no
    // display and ends with the answer.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEX_VERSION));
    if (help) {
        std::fputs(qPrintable(parser.helpText()), stdout);
    } else {
        std::printf("Tarvex %s\n", TARVEX_VERSION);
    }
    return 0;
}

}  // namespace tarvex
