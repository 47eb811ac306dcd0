// A second start in miniature: hands its links to the instance whose lock folder is given and
// exits 0 when that instance took them.

#include <QCoreApplication>

#include "app/services/link_forwarder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return 2;
    const QStringList links = tarvex::LinkForwarder::linksFromArguments(arguments.mid(2));
    return tarvex::LinkForwarder::forwardToRunningInstance(arguments[1], links) ? 0 : 1;
}
