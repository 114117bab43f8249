#pragma once
// Helpers of the transformer's tests: waiting for results delivered through the event loop, small
// declarations and stylesheets written into a folder.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include "lib/transform/uXmlXsltTransform.h"
#include "support/TestSupport.h"

namespace transformtest {

struct Deliveries {
    struct One {
        QByteArray html;
        QString errors;
        int count;
    };
    QList<One> got;
    void attach(TXMLToHTML& t)
    {
        t.OnEndTransform = [this](QObject*, const QByteArray& html, const QString& errors, int count) {
            got.append({html, errors, count});
        };
    }
    // Until n results came and no worker runs (at most a minute).
    void waitFor(TXMLToHTML& t, int n)
    {
        QElapsedTimer timer;
        timer.start();
        while ((got.size() < n || t.RunningWorkers() > 0) && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
};

// A declaration of form X in the namespace, with the header given.
inline QByteArray declarationOf(const QString& header, const QString& ns = QStringLiteral("urn:test:form"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"%1\"><Naglowek>%2</Naglowek>"
                          "<Dane>x</Dane></Deklaracja>")
        .arg(ns, header)
        .toUtf8();
}

// A stylesheet file as the check wants it (UTF-8 declaration line), with the given top-level content.
inline QByteArray stylesheet(const QString& body, const QString& extraNamespaces = {})
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsl:stylesheet version=\"1.0\" "
                           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" %1>%2</xsl:stylesheet>")
                .arg(extraNamespaces, body))
        .toUtf8();
}

using testsupport::filesUnder;

} // namespace transformtest
