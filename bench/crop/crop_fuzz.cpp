// trimlet_crop_fuzz <pdf-folder> <work-folder> [--cases N] [--seed S] [--seconds T]
//
// Mutates the PDFs of a folder (flipped bytes, cuts, copied and moved chunks, hostile numbers
// and operators, shifted offsets) and crops every mutant twice, into a copy and over itself,
// each case in a child process with a time limit. It checks what a crop promises: a success
// leaves a readable result with every page, a crop box on each and the marker; a failure
// leaves the source byte for byte as it was and no output or temporary file behind. Prints
// the outcomes by kind; mutants that broke a promise, crashed, hung or drew a sanitizer report
// are kept in <work-folder>/keep. Build with -DTRIMLET_SANITIZE=ON to catch memory errors.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crop/crop.h"
#include "tests/support/pdf_maker.h"

namespace fs = std::filesystem;
using namespace trimlet;

namespace {

// A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failure to open or write the file goes unreported.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- mutations ----------------------------------------------------------------------------------

const std::vector<std::string> TOKENS = {" obj ",
                                         "endobj",
                                         "stream\n",
                                         "endstream",
                                         "<<",
                                         ">>",
                                         "[",
                                         "]",
                                         " R ",
                                         "/Kids[1 0 R]",
                                         "/Count 2147483647",
                                         "/Rotate -2147483648",
                                         "/Rotate 450",
                                         "/MediaBox[0 0 2147483647 100]",
                                         "/MediaBox[0 0 0 0]",
                                         "/CropBox[9 9 1 1]",
                                         "/Length 999999999",
                                         "/Filter/FlateDecode",
                                         "/Filter/CCITTFaxDecode",
                                         "/Filter/JBIG2Decode",
                                         "/Encrypt 1 0 R",
                                         "/Prev 0",
                                         "xref\n0 1\n",
                                         "trailer\n<<>>\n",
                                         "startxref\n0\n%%EOF\n",
                                         "%%EOF",
                                         "-1",
                                         "0",
                                         "4294967296",
                                         "1e308",
                                         "/Type/Page",
                                         "/Type/Pages",
                                         "/Resources<</XObject<</X 1 0 R>>>>",
                                         " Do ",
                                         " q ",
                                         " Q ",
                                         " 0 0 1 1 re W n ",
                                         " BT /F1 12 Tf (x) Tj ET ",
                                         "/Parent 1 0 R"};

// Every choice, including which source main picks, is drawn from the one rng. The same seed and
// sorted sources therefore give the same sequence of mutants.
struct Mutator {
    explicit Mutator(std::uint64_t seed) : rng(seed) {}

    // Returns a position from 0 to size inclusive, so an insert can land at the very end; for size
    // 10, next() % 11 gives 0 to 10.
    std::size_t pos(const std::string& s) { return s.empty() ? 0 : rng.next() % (s.size() + 1); }

    void flip(std::string& s) {
        // Overwrites 1 to 16 bytes with random values. The empty check keeps the modulo by size
        // from dividing by zero.
        const int n = 1 + static_cast<int>(rng.next() % 16);
        for (int i = 0; i < n && !s.empty(); ++i)
            s[rng.next() % s.size()] = static_cast<char>(rng.next() & 0xFF);
    }
    // May leave nothing or the whole string.
    void cut(std::string& s) { s.resize(pos(s)); }
    void copy_chunk(std::string& s) {
        // The chunk is clamped to what remains after a. For example, with size 100, a = 90 and a
        // draw of 500, len is 10. It is copied out before inserting at a second random position.
        const std::size_t a = pos(s), len = std::min<std::size_t>(s.size() - a, rng.next() % 4096);
        const std::string chunk = s.substr(a, len);
        s.insert(pos(s), chunk);
    }
    void drop_chunk(std::string& s) {
        // Erases up to 2047 bytes; with a at the end, nothing is erased.
        const std::size_t a = pos(s);
        s.erase(a, std::min<std::size_t>(s.size() - a, rng.next() % 2048));
    }
    void token(std::string& s) {
        const std::string& t = TOKENS[rng.next() % TOKENS.size()];
        // One time in eight, the token is repeated 1 to 4000 times, giving long runs such as
        // thousands of "<<"; otherwise it appears once.
        const int times = rng.next() % 8 == 0 ? 1 + static_cast<int>(rng.next() % 4000) : 1;
        std::string run;
        for (int i = 0; i < times; ++i) run += t;
        s.insert(pos(s), run);
    }
    // Changes one run of digits (an offset, an object number, a length, a coordinate).
    void number(std::string& s) {
        // Up to 64 random positions are tried for a digit; if none hits, the string is left
        // unchanged.
        for (int tries = 0; tries < 64 && !s.empty(); ++tries) {
            std::size_t a = rng.next() % s.size();
            if (s[a] < '0' || s[a] > '9') continue;
            while (a > 0 && s[a - 1] >= '0' && s[a - 1] <= '9') --a;
            // a has moved back to the first digit of the run and b moves past its last, so the
            // whole run [a, b) is replaced.
            std::size_t b = a;
            while (b < s.size() && s[b] >= '0' && s[b] <= '9') ++b;
            // The five picks are zero, one past the largest 32-bit signed value, a small random
            // number, the old value plus 3, and a twenty-digit value beyond 64 bits. For pick 3
            // only the first 12 digits are read, so stoll cannot overflow: "1234567890123456"
            // becomes 123456789015.
            const std::uint32_t pick = rng.next() % 5;
            std::string repl =
                pick == 0   ? "0"
                : pick == 1 ? "2147483648"
                : pick == 2 ? std::to_string(rng.next() % 100000)
                : pick == 3
                    ? std::to_string(
                          std::stoll("0" + s.substr(a, std::min<std::size_t>(b - a, 12))) + 3)
                    : "99999999999999999999";
            s.replace(a, b - a, repl);
            return;
        }
    }

    std::string mutate(std::string s) {
        // Applies 1 to 4 edits in a row, each on the result of the one before.
        const int n = 1 + static_cast<int>(rng.next() % 4);
        for (int i = 0; i < n; ++i) {
            // Of seven draws, number gets two (5 and 6 fall to default). Case 1 cuts one time in
            // three and flips otherwise, so flips are the commonest edit.
            switch (rng.next() % 7) {
                case 0:
                    flip(s);
                    break;
                case 1:
                    if (rng.next() % 3 == 0)
                        cut(s);
                    else
                        flip(s);
                    break;
                case 2:
                    copy_chunk(s);
                    break;
                case 3:
                    drop_chunk(s);
                    break;
                case 4:
                    token(s);
                    break;
                default:
                    number(s);
                    break;
            }
        }
        return s;
    }

    // Public, because main draws the source picks from it too.
    pdfmaker::Lcg rng;
};

// ---- one case, in a child process
// -----------------------------------------------------------------

// Classes of failure messages: the engine's own texts by their wording, MuPDF's by "mupdf".
std::string kind_of(const std::string& what) {
    // The table is scanned in order and the first needle found names the kind, so an earlier entry
    // wins over a later, looser one such as "memory".
    static const std::vector<std::pair<const char*, const char*>> known = {
        {"password-protected", "password"},
        {"has no pages", "no pages"},
        {"encrypted and damaged", "encrypted and damaged"},
        {"objects that its table lists", "lossy repair"},
        {"no end-of-file marker", "still arriving"},
        {"failed its check", "result failed its check"},
        {"hard links", "hard links"},
        {"too complex", "too complex"},
        {"memory", "out of memory"},
        {"changed while", "changed"},
        {"locked by another program", "locked"},
    };
    for (const auto& [needle, kind] : known)
        if (what.find(needle) != std::string::npos) return std::string("refused: ") + kind;
    // Any message no needle matches is counted as MuPDF's.
    return "refused: mupdf";
}

// Checks a result independently of the engine's own check.
std::string check_result(const std::string& path, int total) {
    try {
        const pdfmaker::PdfInfo info = pdfmaker::read_pdf(path);
        if (static_cast<int>(info.pages.size()) != total) return "violation: page count";
        for (const auto& p : info.pages)
            if (!p.crop) return "violation: page without crop box";
        if (!crop::already_cropped(path)) return "violation: no marker";
        return {};
    } catch (const std::exception& e) {
        // Any read error counts alike; its message is dropped.
        return std::string("violation: result unreadable");
    }
}

std::string run_case(const fs::path& dir, const std::string& bytes, bool overwrite) {
    const fs::path src = dir / "plot.pdf";
    // In overwrite mode the output path is the source itself.
    const fs::path out = overwrite ? src : dir / "plot_cropped.pdf";
    try {
        // Runs inside the forked child, so a crash or hang here ends only that case.
        const crop::CropResult r = crop::crop_pdf(src.string(), out.string(), 14);
        const std::string bad = check_result(out.string(), r.total);
        if (!bad.empty()) return bad;
        // A success with no page cropped still counts, as its own outcome.
        return r.cropped > 0 ? "cropped" : "nothing to crop";
    } catch (const std::exception& e) {
        // On failure the source must still match the bytes written for the case; in overwrite mode
        // this shows it was not replaced.
        if (read_file(src) != bytes) return "violation: source changed";
        // Only plot.pdf may remain in the case folder; any output or temporary file counts as left
        // behind.
        for (const auto& e2 : fs::directory_iterator(dir))
            if (e2.path().filename() != "plot.pdf") return "violation: file left behind";
        return kind_of(e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: trimlet_crop_fuzz <pdf-folder> <work-folder> [--cases N] [--seed S] "
                     "[--seconds T]\n");
        return 2;
    }
    const fs::path corpus(argv[1]), work(argv[2]);
    int cases = 1000;
    std::uint64_t seed = 1;
    int seconds = 30;
    // Options are read in pairs from argv[3]. An unknown flag skips its pair, and a trailing flag
    // without a value is ignored. atoi gives 0 for a non-number, so "--cases x" runs no case and
    // "--seconds 0" sets no alarm at all.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--cases")) cases = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    }
    std::vector<fs::path> sources;
    // The extension must be exactly ".pdf"; ".PDF" files are not taken.
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.is_regular_file() && e.path().extension() == ".pdf") sources.push_back(e.path());
    // Sorted so that a seed picks the same file on each run, whatever order the directory lists.
    std::sort(sources.begin(), sources.end());
    // An empty corpus leaves nothing to pick from, so the run stops with status 2.
    if (sources.empty()) return 2;
    fs::create_directories(work / "keep");

    Mutator m(seed);
    std::map<std::string, int> outcomes;
    for (int i = 0; i < cases; ++i) {
        // The pick is drawn from the mutator's own rng, so picks and edits share one sequence.
        const fs::path& from = sources[m.rng.next() % sources.size()];
        const std::string bytes = m.mutate(read_file(from));
        // Each mutant runs twice, once into a copy and once over itself. Each run starts from a
        // freshly emptied case folder, so leftovers of one run do not count against the other.
        for (const bool overwrite : {false, true}) {
            const fs::path dir = work / "case";
            fs::remove_all(dir);
            fs::create_directories(dir);
            write_file(dir / "plot.pdf", bytes);
            int fds[2];
            if (::pipe(fds) != 0) return 1;
            // Each run is forked, so crashes, hangs and sanitizer exits end only the child.
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(fds[0]);
                ::alarm(static_cast<unsigned>(seconds));
                const std::string outcome = run_case(dir, bytes, overwrite);
                (void)!::write(fds[1], outcome.data(), outcome.size());
                ::_exit(0);
            }
            ::close(fds[1]);
            std::string outcome;
            char buf[256];
            // Reads until end of file, which comes once the child exits, because the parent closed
            // its own write end.
            for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
                outcome.append(buf, static_cast<std::size_t>(n));
            ::close(fds[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            // A signal or a nonzero exit replaces whatever text the child sent: an abort or
            // sanitizer report after writing still shows as such.
            if (WIFSIGNALED(status))
                outcome = WTERMSIG(status) == SIGALRM
                              ? "timeout"
                              : std::string("crash: signal ") + std::to_string(WTERMSIG(status));
            else if (WEXITSTATUS(status) != 0)
                outcome = "sanitizer or abort: exit " + std::to_string(WEXITSTATUS(status));
            // The mode word is padded so the summary lines align, and the map keeps both modes
            // grouped.
            const std::string key =
                std::string(overwrite ? "overwrite  " : "copy       ") + outcome;
            ++outcomes[key];
            // A result that failed the engine's own check was caught, but shows a fault
            // worth a look too.
            if (outcome.rfind("violation", 0) == 0 || outcome == "timeout" ||
                outcome.rfind("crash", 0) == 0 || outcome.rfind("sanitizer", 0) == 0 ||
                outcome == "refused: result failed its check") {
                // Named by case index and source stem; both modes of one case write the same bytes
                // to the same name.
                const fs::path kept =
                    work / "keep" / (std::to_string(i) + "-" + from.stem().string() + ".pdf");
                write_file(kept, bytes);
                std::printf("case %d (%s, %s): %s -> %s\n", i, from.filename().c_str(),
                            overwrite ? "overwrite" : "copy", outcome.c_str(), kept.c_str());
                std::fflush(stdout);
            }
        }
    }
    // Only the scratch folder is removed; the kept mutants stay.
    fs::remove_all(work / "case");
    std::printf("\n%d mutant(s) from %zu file(s), seed %llu, %d s each\n", cases, sources.size(),
                static_cast<unsigned long long>(seed), seconds);
    // The map is ordered by key, so outcomes are listed alphabetically, with all copy runs before
    // the overwrite ones.
    for (const auto& [k, n] : outcomes) std::printf("%6d  %s\n", n, k.c_str());
    return 0;
}
