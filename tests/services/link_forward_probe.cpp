// A second start in miniature: asks the instance whose lock folder is given for its window (with
// the activation token of its environment) and hands it its links; exits 0 when that instance
// took them.

#include <QCoreApplication>

#include "app/services/link_forwarder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return 2;
    const QStringList links = tarvex::LinkForwarder::linksFromArguments(arguments.mid(2));
    return tarvex::LinkForwarder::forwardToRunningInstance(arguments[1], links,
                                                           qEnvironmentVariable("XDG_ACTIVATION_TOKEN"))
               ? 0
               : 1;
}
