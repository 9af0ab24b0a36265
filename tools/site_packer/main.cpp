// Packs every file of the built web client into a C++ source: Brotli-compressed bytes and a
// perfect-hash table over their site paths, compiled into the shell. The output is rewritten only
// when its content changes, so an unchanged site does not rebuild the shell.

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "site_hash.h"

namespace fs = std::filesystem;
using orvex::shell::buildPerfectHash;

namespace {

struct PackedFile {
    std::string key;
    fs::path source;
    std::string compressed;
    std::size_t rawSize = 0;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

std::string compress(const std::string& raw, int quality) {
    std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
    if (size == 0) size = raw.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// A string literal keeps the compiler fast on tens of megabytes, unlike a list of integers.
void writeLiteral(std::ostream& out, const std::string& bytes) {
    out << "\"";
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 120) {
            out << "\"\n\"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            column += 1;
        } else {
            // Always three octal digits, so a following digit cannot join the escape.
            out << '\\' << static_cast<char>('0' + (c >> 6))
                << static_cast<char>('0' + ((c >> 3) & 7)) << static_cast<char>('0' + (c & 7));
            column += 4;
        }
    }
    out << "\"";
}

int usage() {
    std::cerr
        << "usage: orvex-site-packer --site DIR --out FILE.cpp --symbol NAME [--quality 0-11]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path siteDir, outPath;
    std::string symbol;
    int quality = BROTLI_MAX_QUALITY;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--site")
            siteDir = argv[++i];
        else if (arg == "--out")
            outPath = argv[++i];
        else if (arg == "--symbol")
            symbol = argv[++i];
        else if (arg == "--quality")
            quality = std::stoi(argv[++i]);
        else
            return usage();
    }
    if (siteDir.empty() || outPath.empty() || symbol.empty()) return usage();
    try {
        if (!fs::is_directory(siteDir)) {
            std::cerr << "orvex-site-packer: site folder " << siteDir
                      << " not found; build the web client first (make client)\n";
            return 1;
        }
        std::vector<PackedFile> files;
        for (const auto& entry : fs::recursive_directory_iterator(siteDir)) {
            if (!entry.is_regular_file()) continue;
            PackedFile f;
            f.source = entry.path();
            f.key = "/" + fs::relative(entry.path(), siteDir).generic_string();
            files.push_back(std::move(f));
        }
        std::sort(files.begin(), files.end(),
                  [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });

        std::atomic<std::size_t> next{0};
        std::vector<std::string> errors;
        std::mutex errorLock;
        const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                    try {
                        const std::string raw = readFile(files[i].source);
                        files[i].rawSize = raw.size();
                        files[i].compressed = compress(raw, quality);
                    } catch (const std::exception& e) {
                        std::lock_guard lock(errorLock);
                        errors.push_back(files[i].key + ": " + e.what());
                    }
                }
            });
        }
        for (auto& t : pool) t.join();
        if (!errors.empty()) throw std::runtime_error(errors.front());

        std::vector<std::string> keys;
        for (const auto& f : files) keys.push_back(f.key);
        const auto hash = buildPerfectHash(keys);

        std::ostringstream src;
        src << "// Generated by orvex-site-packer from the built web client. Do not edit.\n"
            << "#include \"site_table.h\"\n\nnamespace {\n\n";
        std::string paths, blob;
        std::ostringstream entries;
        for (const auto& f : files) {
            if (f.rawSize > UINT32_MAX || f.compressed.size() > UINT32_MAX) {
                throw std::runtime_error(f.key + ": file too large");
            }
            entries << "    {" << paths.size() << "u, " << f.key.size() << "u, " << blob.size()
                    << "ull, " << f.compressed.size() << "u, " << f.rawSize << "u},\n";
            paths += f.key;
            blob += f.compressed;
        }
        src << "constexpr char kPaths[] = ";
        writeLiteral(src, paths);
        src << ";\n\nconstexpr char kBlob[] = ";
        writeLiteral(src, blob);
        src << ";\n\nconstexpr orvex::shell::SiteEntry kEntries[] = {\n"
            << entries.str() << "    {0u, 0u, 0ull, 0u, 0u},\n};\n\n";
        src << "constexpr std::uint32_t kDisplacements[] = {";
        for (std::size_t i = 0; i < hash.displacements.size(); ++i) {
            src << (i % 16 == 0 ? "\n    " : " ") << hash.displacements[i] << "u,";
        }
        src << "\n};\n\nconstexpr std::uint32_t kSlots[] = {";
        for (std::size_t i = 0; i < hash.slotTable.size(); ++i) {
            src << (i % 16 == 0 ? "\n    " : " ") << hash.slotTable[i] << "u,";
        }
        src << "\n};\n\n}  // namespace\n\n"
            << "const orvex::shell::SiteTableData& " << symbol << "() {\n"
            << "    static const orvex::shell::SiteTableData data{\n"
            << "        kPaths, " << paths.size() << "ull, kBlob, " << blob.size() << "ull,\n"
            << "        kEntries, " << files.size() << "u,\n"
            << "        kDisplacements, " << hash.displacements.size() << "u,\n"
            << "        kSlots, " << hash.slotTable.size() << "u,\n"
            << "    };\n    return data;\n}\n";

        const std::string text = src.str();
        if (fs::exists(outPath) && readFile(outPath) == text) return 0;
        fs::create_directories(outPath.parent_path());
        const fs::path tmp = outPath.string() + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) throw std::runtime_error("cannot write " + tmp.string());
        }
        fs::rename(tmp, outPath);
        std::cout << "orvex-site-packer: " << files.size() << " files, " << blob.size()
                  << " bytes compressed -> " << outPath.filename().string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "orvex-site-packer: " << e.what() << "\n";
        return 1;
    }
}
