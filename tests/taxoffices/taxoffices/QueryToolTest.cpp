// urvena-query as a person meets it: started without a function it says which functions it calls, and
// every function it names runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;   // stdout and stderr together
};

Outcome query(const std::string& arguments)
{
    Outcome r;
    FILE* p = popen((std::string("'" URVENA_QUERY "' ") + arguments + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The directory's functions as Urvena.h declares them, apart from the string list's methods and the
// release functions, which are not lookups.
std::set<std::string> declaredFunctions()
{
    std::ifstream header(URVENA_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    const std::string s = text.str();
    const std::regex declared(R"(URVENA_API [^;(]*?\b(\w+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(s.begin(), s.end(), declared), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (name.rfind("IStringList_", 0) != 0 && name.rfind("UrvenaFree", 0) != 0 && name.rfind("__", 0) != 0)
            names.insert(name);   // ("__attribute__" is the macro's own definition)
    }
    return names;
}

// The names under one heading of the usage text: the indented lines after it.
std::set<std::string> namesUnder(const std::string& usage, const std::string& heading)
{
    std::set<std::string> names;
    const std::size_t at = usage.find(heading);
    if (at == std::string::npos) return names;
    std::istringstream lines(usage.substr(at + heading.size()));
    std::string line;
    std::getline(lines, line);   // the rest of the heading's line
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        std::istringstream words(line);
        for (std::string w; words >> w;) names.insert(w);
    }
    return names;
}

} // namespace

TEST(UrvenaQueryTool, TheUsageListsEveryFunctionItCallsAndEachRuns)
{
    const Outcome usage = query("");
    EXPECT_EQ(usage.exitCode, 2);
    ASSERT_EQ(usage.output.rfind("Użycie: urvena-query FUNKCJA [ARGUMENT]\n", 0), 0u) << usage.output;
    const std::set<std::string> lookups = namesUnder(usage.output, "Funkcje z jednym argumentem");
    const std::set<std::string> listings = namesUnder(usage.output, "Funkcje bez argumentu");

    std::set<std::string> listed = lookups;
    listed.insert(listings.begin(), listings.end());
    EXPECT_EQ(listed.size(), lookups.size() + listings.size()) << "a name under both headings";
    const std::set<std::string> declared = declaredFunctions();
    ASSERT_GE(declared.size(), 40u);
    EXPECT_EQ(listed, declared) << usage.output;

    for (const std::string& name : lookups) {
        const Outcome r = query(name + " 'URZĄD SKARBOWY W BOLESŁAWCU'");
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
        EXPECT_NE(query(name).exitCode, 0) << name << " without its argument";
    }
    for (const std::string& name : listings) {
        const Outcome r = query(name);
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
        EXPECT_FALSE(r.output.empty()) << name;
        EXPECT_NE(query(name + " x").exitCode, 0) << name << " with an argument";
    }
    EXPECT_EQ(query("DajKodUSWgNazwyUSWS 'URZĄD SKARBOWY W BOLESŁAWCU'").output, "0202\n");
}
