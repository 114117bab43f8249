// Build-time packer of "HTA01" archives:  htapack OUTPUT ENTRY=FILE [ENTRY=FILE ...]
// Writes "HTA01", the files back to back, CR LF, the directory ("ENTRY=offset,size" CR LF per entry) and
// the directory's length as six digits. The output is written to a temporary name and renamed.
#include "platform/ReplaceFileCore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: htapack OUTPUT ENTRY=FILE [ENTRY=FILE ...]\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::string archive = "HTA01";
    std::string directory;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == 0 || eq == std::string::npos) {
            std::cerr << "htapack: expected ENTRY=FILE, got " << arg << "\n";
            return 2;
        }
        std::ifstream in(arg.substr(eq + 1), std::ios::binary);
        if (!in) {
            std::cerr << "htapack: cannot read " << arg.substr(eq + 1) << "\n";
            return 1;
        }
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        directory += arg.substr(0, eq) + "=" + std::to_string(archive.size()) + "," + std::to_string(data.size())
            + "\r\n";
        archive += data;
    }
    if (directory.size() > 999999) {
        std::cerr << "htapack: directory too long\n";
        return 1;
    }
    char length[8];
    std::snprintf(length, sizeof length, "%06zu", directory.size());
    archive += "\r\n" + directory + length;

    const filereplace::Result written = filereplace::replaceFile(output.string(), archive.data(), archive.size());
    if (!written.ok) {
        std::cerr << "htapack: " << written.error << "\n";
        return 1;
    }
    return 0;
}
