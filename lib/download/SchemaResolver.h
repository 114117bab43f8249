#pragma once
// The resolver of the view's validation: every schema file a declaration's schema includes or imports is
// found by the program's one rule for schemas (SchemaSources): an address on disk or carried first, then
// the copy in the cache or a download, as the view fetches its files (StyleResolver). What a file found
// for an address names relatively is resolved against that address.
#include <atomic>

#include "lib/download/StyleResolver.h"

class SchemaResolver : public XmlResolver {
public:
    // `programFolder`: the folder looked in first (the program's own).
    SchemaResolver(const QString& programFolder, bool network, const std::atomic<bool>* stop = nullptr);
    std::optional<XmlSource> resolve(const QString& reference) override;

private:
    StyleResolver FView;
    QString FProgramFolder, FCache;
};
