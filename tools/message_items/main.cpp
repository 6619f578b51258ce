// Prints the message list items a timeline fixture turns into, for golden
// files and for looking at what a timeline shows.

#include "MessageItemsText.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto args = app.arguments();
    if (args.size() != 2) {
        err << "usage: quelt-message-items FIXTURE.json\n";
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot read " << args[1] << "\n";
        return 1;
    }
    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        err << "not a JSON object: " << parseError.errorString() << "\n";
        return 1;
    }
    // Date titles in one form wherever the tool runs.
    QLocale::setDefault(QLocale::c());
    QStringList skipped;
    out << quelt::describeFixture(document.object(), &skipped) << "\n";
    out.flush();
    for (const auto &why : skipped)
        err << "skipped an event: " << why << "\n";
    return 0;
}
