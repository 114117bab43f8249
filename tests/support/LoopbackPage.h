#pragma once
// A plain-HTTP page on 127.0.0.1 (port chosen by the system) for views that open a web address: every
// request is answered with the same HTML page, and the paths asked for are kept in order.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace testsupport {

class LoopbackPage {
public:
    explicit LoopbackPage(QByteArray html) : FHtml(std::move(html))
    {
        FServer.listen(QHostAddress::LocalHost);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection()) serve(s);
        });
    }
    QString url(const QString& path = QStringLiteral("upo")) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(FServer.serverPort()).arg(path);
    }
    const QStringList& paths() const { return FPaths; }

private:
    void serve(QTcpSocket* socket)
    {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n")) return;
            const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
            FPaths << QString::fromLatin1(first.value(1));
            request->clear();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(FHtml.size()) + "\r\nConnection: close\r\n\r\n" + FHtml);
            socket->disconnectFromHost();
        });
    }

    QTcpServer FServer;
    QByteArray FHtml;
    QStringList FPaths;
};

} // namespace testsupport
