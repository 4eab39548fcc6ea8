// bench-timer ROUNDS WORK MANIFEST FLOOR ATREXPAND PARTCONV
//
// Times, one process per archive, on every archive of the manifest
// (bench-corpus writes it):
//   floor      bench-floor: copies the archive, writes a zeroed image;
//   floor+sec  the same, then one positioned write per sector block, which
//              a converter writing each sector straight to the file needs;
//   atrexpand  atrexpand -q ARCHIVE IMAGE;
//   PARTCONV   PARTCONV ARCHIVE IMAGE, Enter read from a file.
// Every program gets the same redirections: standard input from a file
// holding one line end, standard output and error to files.
//
// The runs are interleaved: for each archive all four run one after another,
// in an order that turns with every run. A set with few archives (the
// scaling sets) runs each of them several times a round. A first round
// checks the results (exit codes, image sizes, both programs' images alike)
// and is not counted. Then one more run of each counts system calls
// (strace -c -f) and one more peak resident memory (/usr/bin/time -v).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct archive {
    std::string set, group, name, path;  // group: the corpus's disk, both pass counts
    long image_size = 0;
    long blocks = 0;
    long bytes = 0;
};

enum program { floor_run, sectors_run, atrexpand_run, partconv_run, programs };
constexpr const char* program_names[programs] = {"floor", "floor+sec", "atrexpand", "PARTCONV"};

struct setup {
    std::string work, floor, atrexpand, partconv;
    std::string enter, console, errors;
};

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench-timer: %s\n", why.c_str());
    std::exit(1);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string image_of(const setup& s, program p) {
    constexpr const char* names[programs] = {"/floor.img", "/floor-sectors.img", "/atrexpand.atr", "/partconv.img"};
    return s.work + names[p];
}
std::string copy_of(const setup& s, program p) { return s.work + (p == floor_run ? "/floor.dcm" : "/floor-sectors.dcm"); }

std::vector<std::string> command(const setup& s, program p, const archive& a) {
    std::string sector_size = a.image_size == 16 + 720 * 256 ? "256" : "128";
    switch (p) {
        case floor_run:
            return {s.floor, a.path, copy_of(s, p), image_of(s, p), std::to_string(a.image_size)};
        case sectors_run:
            return {s.floor, a.path, copy_of(s, p), image_of(s, p), std::to_string(a.image_size),
                    std::to_string(a.blocks), sector_size};
        case atrexpand_run:
            return {s.atrexpand, "-q", a.path, image_of(s, p)};
        default:
            return {s.partconv, a.path, image_of(s, p)};
    }
}

// Fresh outputs for every run: atrexpand refuses an image that exists.
void remove_outputs(const setup& s, program p) {
    ::unlink(image_of(s, p).c_str());
    if (p == floor_run || p == sectors_run) ::unlink(copy_of(s, p).c_str());
}

// Runs `argv`; returns the wait status and the time from the spawn to the
// end of the wait.
int run(const setup& s, const std::vector<std::string>& argv, double& seconds) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, s.enter.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, s.console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, s.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid;
    int e = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    if (e != 0) die("cannot start " + argv[0] + ": " + std::strerror(e));
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) die("waitpid failed");
    clock_gettime(CLOCK_MONOTONIC, &t1);
    posix_spawn_file_actions_destroy(&fa);
    seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    return status;
}

void run_checked(const setup& s, program p, const archive& a, double& seconds, const std::vector<std::string>& prefix = {}) {
    remove_outputs(s, p);
    std::vector<std::string> argv = prefix;
    for (const std::string& w : command(s, p, a)) argv.push_back(w);
    int status = run(s, argv, seconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die(std::string(program_names[p]) + " failed on " + a.name + ":\n" + read_file(s.errors) + read_file(s.console));
}

// Both programs expand the same disk: their images agree but for the
// enhanced-density header's paragraph count, which PARTCONV stores as 0x2300.
void check_images(const setup& s, const archive& a) {
    auto size = static_cast<std::size_t>(a.image_size);
    for (int p = 0; p < programs; ++p)
        if (read_file(image_of(s, static_cast<program>(p))).size() != size)
            die(a.name + ": " + program_names[p] + "'s image is not " + std::to_string(size) + " bytes");
    std::string atr = read_file(image_of(s, atrexpand_run));
    std::string part = read_file(image_of(s, partconv_run));
    if (size == 16 + 1040 * 128) {
        atr[2] = part[2];
        atr[3] = part[3];
    }
    if (atr != part) die(a.name + ": atrexpand's and PARTCONV's images differ");
    if (read_file(copy_of(s, floor_run)) != read_file(a.path)) die(a.name + ": the floor's copy differs");
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct calls {
    double total = 0, reads = 0, writes = 0, seeks = 0;
    calls& operator+=(const calls& o) {
        total += o.total;
        reads += o.reads;
        writes += o.writes;
        seeks += o.seeks;
        return *this;
    }
    calls per(double n) const { return {total / n, reads / n, writes / n, seeks / n}; }
};

// Parses strace -c: "% time, seconds, usecs/call, calls, [errors,] syscall".
// The loader's reads of the C library count as reads, like the archive's.
calls parse_strace(const std::string& text) {
    calls c;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> t;
        for (std::string x; w >> x;) t.push_back(x);
        if (t.size() < 5 || t[0].find_first_not_of("0123456789.") != std::string::npos) continue;
        double n = std::atof(t[3].c_str());
        const std::string& name = t.back();
        if (name == "total")
            c.total = n;
        else if (name == "read" || name == "pread64" || name == "readv")
            c.reads += n;
        else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" || name == "pwritev2")
            c.writes += n;
        else if (name == "lseek")
            c.seeks += n;
    }
    return c;
}

calls count_calls(const setup& s, program p, const archive& a) {
    std::string out = s.work + "/strace.txt";
    double ignored;
    run_checked(s, p, a, ignored, {"/usr/bin/strace", "-f", "-c", "-o", out, "--"});
    return parse_strace(read_file(out));
}

double peak_kib(const setup& s, program p, const archive& a) {
    std::string out = s.work + "/time.txt";
    double ignored;
    run_checked(s, p, a, ignored, {"/usr/bin/time", "-v", "-o", out});
    std::string text = read_file(out);
    const char* label = "Maximum resident set size (kbytes):";
    std::size_t at = text.find(label);
    if (at == std::string::npos) die("no peak memory in /usr/bin/time's output");
    return std::atof(text.c_str() + at + std::strlen(label));
}

std::string kib(double bytes) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f KiB", bytes / 1024);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) die("usage: bench-timer ROUNDS WORK MANIFEST FLOOR ATREXPAND PARTCONV");
    int rounds = std::atoi(argv[1]);
    if (rounds < 5) die("at least five rounds");
    setup s{argv[2], argv[4], argv[5], argv[6], "", "", ""};
    s.enter = s.work + "/enter.txt";
    s.console = s.work + "/console.txt";
    s.errors = s.work + "/errors.txt";
    {
        std::ofstream e(s.enter, std::ios::trunc);
        e << '\n';
    }

    std::string manifest = argv[3];
    std::string dir = manifest.substr(0, manifest.find_last_of('/'));
    std::vector<archive> archives;
    {
        std::ifstream m(manifest);
        archive a;
        while (m >> a.set >> a.name >> a.image_size >> a.blocks) {
            a.path = dir + "/" + a.name;
            a.group = a.set == "corpus" ? a.name.substr(0, a.name.find_last_of('-')) : "";
            struct stat st;
            if (::stat(a.path.c_str(), &st) != 0) die("missing " + a.path);
            a.bytes = st.st_size;
            archives.push_back(a);
        }
    }
    if (archives.empty()) die("empty manifest " + manifest);

    std::vector<std::string> sets, groups;
    for (const archive& a : archives) {
        if (std::find(sets.begin(), sets.end(), a.set) == sets.end()) sets.push_back(a.set);
        if (!a.group.empty() && std::find(groups.begin(), groups.end(), a.group) == groups.end()) groups.push_back(a.group);
    }
    auto members = [&](const std::string& set) {
        std::vector<const archive*> v;
        for (const archive& a : archives)
            if (a.set == set) v.push_back(&a);
        return v;
    };
    constexpr std::size_t runs_per_set = 8;
    auto repeats = [&](const archive& a) { return std::max<std::size_t>(1, runs_per_set / members(a.set).size()); };

    // times[key][program], key a set or a group: per round, the mean time
    // per run of its archives.
    std::map<std::string, std::array<std::vector<double>, programs>> times;
    for (int round = 0; round <= rounds; ++round) {
        std::map<std::string, std::array<double, programs>> sum;
        std::map<std::string, double> count;
        int turn = round;
        for (const archive& a : archives) {
            for (std::size_t r = 0; r < repeats(a); ++r, ++turn) {
                for (int k = 0; k < programs; ++k) {
                    auto p = static_cast<program>((k + turn) % programs);
                    double t;
                    run_checked(s, p, a, t);
                    sum[a.set][p] += t;
                    if (!a.group.empty()) sum[a.group][p] += t;
                }
                count[a.set] += 1;
                if (!a.group.empty()) count[a.group] += 1;
            }
            if (round == 0) check_images(s, a);
        }
        if (round == 0) continue;  // the checking round
        for (const auto& [key, total] : sum)
            for (int p = 0; p < programs; ++p) times[key][p].push_back(total[p] / count[key]);
    }
    auto time_of = [&](const std::string& key, int p) { return median(times[key][p]); };

    std::map<std::string, std::array<calls, programs>> syscalls;
    std::map<std::string, std::array<double, programs>> peak;
    for (const archive& a : archives)
        for (int p = 0; p < programs; ++p) {
            syscalls[a.set][p] += count_calls(s, static_cast<program>(p), a);
            peak[a.set][p] = std::max(peak[a.set][p], peak_kib(s, static_cast<program>(p), a));
        }
    for (int p = 0; p < programs; ++p) remove_outputs(s, static_cast<program>(p));

    std::printf("\nfloor+sec: the floor, then one positioned write of a sector's length per sector block\n");
    bool all_met = true;
    for (const std::string& set : sets) {
        std::vector<const archive*> m = members(set);
        double n = static_cast<double>(m.size());
        double bytes = 0, images = 0, blocks = 0;
        for (const archive* a : m) {
            bytes += static_cast<double>(a->bytes);
            images += static_cast<double>(a->image_size);
            blocks += static_cast<double>(a->blocks);
        }
        std::printf("\n%s: %zu archive%s; per archive %s of archive, %s of image, %.1f sector blocks; median of %d rounds\n",
                    set.c_str(), m.size(), m.size() == 1 ? "" : "s", kib(bytes / n).c_str(), kib(images / n).c_str(),
                    blocks / n, rounds);
        std::printf("  %-10s %12s %9s %10s %8s %8s %8s %11s\n", "program", "time/archive", "x floor", "syscalls",
                    "reads", "writes", "lseeks", "peak RSS");
        double floor_time = time_of(set, floor_run);
        for (int p = 0; p < programs; ++p) {
            calls c = syscalls[set][p].per(n);
            std::printf("  %-10s %9.3f ms %8.2fx %10.1f %8.1f %8.1f %8.1f %7.0f KiB\n", program_names[p],
                        time_of(set, p) * 1e3, time_of(set, p) / floor_time, c.total, c.reads, c.writes, c.seeks,
                        peak[set][p]);
        }
        if (set != "corpus") continue;

        std::printf("\n  per disk (one and three passes together): time per archive, and x floor\n");
        std::printf("  %-18s %11s %7s %10s %18s %18s %9s\n", "disk", "archive", "blocks", "floor", "atrexpand",
                    "PARTCONV", "x flr+sec");
        for (const std::string& g : groups) {
            double gb = 0, gn = 0, gk = 0;
            for (const archive& a : archives)
                if (a.group == g) {
                    gb += static_cast<double>(a.bytes);
                    gk += static_cast<double>(a.blocks);
                    gn += 1;
                }
            double f = time_of(g, floor_run);
            std::printf("  %-18s %11s %7.0f %7.3f ms %8.3f ms %5.2fx %8.3f ms %5.2fx %8.2fx\n", g.c_str(),
                        kib(gb / gn).c_str(), gk / gn, f * 1e3, time_of(g, atrexpand_run) * 1e3,
                        time_of(g, atrexpand_run) / f, time_of(g, partconv_run) * 1e3, time_of(g, partconv_run) / f,
                        time_of(g, partconv_run) / time_of(g, sectors_run));
        }

        // Beyond the floor's calls each program may make those its work
        // needs (for atrexpand a seek per explicit sector number, which also
        // ends a run of buffered sectors with a write; for PARTCONV one
        // write per placed sector) and a few more: the console, the terminal
        // tests, the signal handlers, the file checks the floor does not make.
        constexpr double few = 12;
        calls fl = syscalls[set][floor_run].per(n);
        calls ax = syscalls[set][atrexpand_run].per(n), pc = syscalls[set][partconv_run].per(n);
        double ax_ratio = time_of(set, atrexpand_run) / floor_time;
        double pc_ratio = time_of(set, partconv_run) / floor_time;
        double ax_rest = ax.total - fl.total - 2 * ax.seeks;
        double pc_rest = pc.total - fl.total - blocks / n;
        double max_peak = std::max(peak[set][atrexpand_run], peak[set][partconv_run]);
        char t1[96], t2[128], t3[160], t4[160], t5[64];
        std::snprintf(t1, sizeof t1, "%.2fx the floor, target 1.3x", ax_ratio);
        std::snprintf(t2, sizeof t2, "%.2fx the floor, target 2x (%.2fx floor+sec)", pc_ratio,
                      time_of(set, partconv_run) / time_of(set, sectors_run));
        std::snprintf(t3, sizeof t3, "%.1f = floor %.1f + 2 x %.1f seeks + %.1f others (a few: at most %.0f)", ax.total,
                      fl.total, ax.seeks, ax_rest, few);
        std::snprintf(t4, sizeof t4, "%.1f = floor %.1f + %.1f placed sectors + %.1f others (a few: at most %.0f)",
                      pc.total, fl.total, blocks / n, pc_rest, few);
        std::snprintf(t5, sizeof t5, "%.0f KiB at most, target under 4096 KiB", max_peak);
        struct target {
            const char* what;
            bool met;
            const char* detail;
        };
        const target targets[] = {
            {"atrexpand time", ax_ratio <= 1.3, t1},
            {"PARTCONV time", pc_ratio <= 2.0, t2},
            {"atrexpand system calls", ax_rest <= few, t3},
            {"PARTCONV system calls", pc_rest <= few, t4},
            {"peak memory", max_peak < 4096, t5},
        };
        std::printf("\n  targets, on the corpus:\n");
        for (const target& t : targets) {
            std::printf("    %-24s %-8s %s\n", t.what, t.met ? "met" : "NOT MET", t.detail);
            all_met = all_met && t.met;
        }
    }

    // Scaling: the cost of each extra pass, from 1 to 10 and from 10 to 100.
    std::vector<std::pair<double, std::string>> passes;
    for (const std::string& set : sets)
        if (set.rfind("passes-", 0) == 0) passes.emplace_back(std::atof(set.c_str() + 7), set);
    std::sort(passes.begin(), passes.end());
    if (passes.size() >= 2) {
        std::printf("\nscaling: time per extra pass of the same disk\n");
        for (std::size_t i = 1; i < passes.size(); ++i) {
            std::printf("  %3.0f to %3.0f passes:", passes[i - 1].first, passes[i].first);
            for (int p = 0; p < programs; ++p)
                std::printf("  %s %.3f ms", program_names[p],
                            (time_of(passes[i].second, p) - time_of(passes[i - 1].second, p)) * 1e3 /
                                (passes[i].first - passes[i - 1].first));
            std::printf("\n");
        }
    }
    std::printf("\n%s\n", all_met ? "All targets met." : "Some targets are not met.");
    return 0;
}
