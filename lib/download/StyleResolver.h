#pragma once
// The resolver of stylesheet and schema operations (transformation, validation): an http or https
// address is taken from the cache folder (under host/path) or downloaded into it; a file of the cache
// folder's host tree stands for its address; any other reference is found by its last path segment in
// the cache folder, then the read-only folder, then the program's resources. Nothing else is opened.
// Problems become lines of the shared error list.
#include <atomic>

#include "lib/download/XmlEntityLoader.h"

class StyleResolver : public XmlResolver {
public:
    // `network`: whether missing addresses may be downloaded. `stop` aborts a download.
    explicit StyleResolver(bool network, const std::atomic<bool>* stop = nullptr);
    std::optional<XmlSource> resolve(const QString& reference) override;
    // Whether the reference is found without the network: a cached copy of an address, or a file of
    // its name in the cache, the read-only folder or the resources. Adds no line.
    bool availableWithoutNetwork(const QString& reference) const;

private:
    std::optional<XmlSource> fromAddress(const QString& address);
    std::optional<XmlSource> byName(const QString& name) const;
    bool FNetwork;
    const std::atomic<bool>* FStop;
    QString FCache, FReadOnly;
};
