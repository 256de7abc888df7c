#pragma once
// The reference fax server for the status poll tests: started on a loopback
// address with faxes it already knows, some still pending (1888) and some with
// their final status.
#include "peers.h"
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <memory>

namespace faxserver {

inline std::unique_ptr<peers::RefServer> start(const QString& stateDir, const QStringList& pending,
                                               const QStringList& finished, int finalStatus = 7,
                                               const char* address = "127.0.0.1", int port = 0) {
    // A fax completed now stays pending for an hour; one completed long ago has
    // its final status.
    const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    auto seed = [&](const QString& correlation, const QByteArray& completed) {
        testutil::writeFile(stateDir + QStringLiteral("/faxes/") + correlation +
                                QStringLiteral("/job.txt"),
                            "correlation=" + correlation.toLatin1() +
                                "\ncomplete=1\ncompleted=" + completed + "\n");
    };
    for (const QString& c : pending)
        seed(c, now);
    for (const QString& c : finished)
        seed(c, "1");
    return std::make_unique<peers::RefServer>(
        stateDir, QStringList{QStringLiteral("--address"), QString::fromLatin1(address),
                              QStringLiteral("--plain-port"), QString::number(port),
                              QStringLiteral("--tls-port"), QStringLiteral("-1"),
                              QStringLiteral("--status-delay"), QStringLiteral("3600"),
                              QStringLiteral("--final-status"), QString::number(finalStatus)});
}

// A correlation made of one repeated hexadecimal digit and a number.
inline QString correlation(int n) {
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('A')).toUpper();
}

} // namespace faxserver
