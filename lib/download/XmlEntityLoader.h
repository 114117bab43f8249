#pragma once
// The program's one external-entity loader for libxml2 and its one document loader for libxslt,
// installed once at start-up. By default they refuse everything: a document, schema or stylesheet
// may read another file only through the resolver that the running operation has put in place on
// its own thread (XmlResolverScope). libxml2's own network code and arbitrary local paths are never
// reached this way.
#include <QByteArray>
#include <QString>
#include <optional>

// What a resolver hands back: a local file to open, or bytes (a compiled-in resource) with the name
// they stand for.
struct XmlSource {
    QString file;
    QByteArray bytes;
    QString name;
};

class XmlResolver {
public:
    virtual ~XmlResolver() = default;
    // The source for a reference as libxml2 or libxslt passes it (an address or a path); nothing
    // refuses the reference.
    virtual std::optional<XmlSource> resolve(const QString& reference) = 0;
};

// Installs the loaders and the allocator hooks of TransformGuard (idempotent). Call before any thread uses
// libxml2.
void InstallXmlEntityLoader();
bool XmlEntityLoaderInstalled();

// Routes libxslt's messages and this thread's libxml2 messages to a function for the scope's
// lifetime (scopes nest); outside any scope they are dropped.
class XmlErrorScope {
public:
    using Sink = void (*)(void* context, const QString& message);
    XmlErrorScope(Sink sink, void* context);
    ~XmlErrorScope();
    XmlErrorScope(const XmlErrorScope&) = delete;
    XmlErrorScope& operator=(const XmlErrorScope&) = delete;

private:
    Sink FPreviousSink;
    void* FPreviousContext;
    void* FSavedGenericContext;
    void* FSavedGenericFunc;
};

// Puts a resolver in place on this thread for the scope's lifetime (scopes nest).
class XmlResolverScope {
public:
    explicit XmlResolverScope(XmlResolver& resolver);
    ~XmlResolverScope();
    XmlResolverScope(const XmlResolverScope&) = delete;
    XmlResolverScope& operator=(const XmlResolverScope&) = delete;

private:
    XmlResolver* FPrevious;
};
