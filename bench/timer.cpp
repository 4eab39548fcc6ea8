// bench-timer ROUNDS WORK MANIFEST FLOOR ATREXPAND PARTCONV
//
// Times the floor, atrexpand -q and PARTCONV on every archive of the
// manifest (bench-corpus writes it), one process per archive, interleaved:
// for each archive the three run one after another, in an order that turns
// with the archive and the round. A first round checks the results (exit
// codes, image sizes, both programs' images alike) and is not counted.
// Then it counts system calls (strace -c -f) and peak resident memory
// (/usr/bin/time -v) on one more run of each, and prints the figures and
// the targets.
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
    std::string set, name, path;
    long image_size = 0;
    long blocks = 0;
    long bytes = 0;
};

enum program { floor_run, atrexpand_run, partconv_run, programs };
constexpr const char* program_names[programs] = {"floor", "atrexpand", "PARTCONV"};

struct setup {
    std::string work, floor, atrexpand, partconv;
    std::string enter, console, errors;  // PARTCONV's input and output, every run's standard error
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

// The outputs of each program: image (and the floor's copy of the archive).
std::string image_of(const setup& s, program p) {
    return s.work + (p == floor_run ? "/floor.img" : p == atrexpand_run ? "/atrexpand.atr" : "/partconv.img");
}
const std::string copy_name = "/floor-copy.dcm";

std::vector<std::string> command(const setup& s, program p, const archive& a) {
    switch (p) {
        case floor_run:
            return {s.floor, a.path, s.work + copy_name, image_of(s, p), std::to_string(a.image_size)};
        case atrexpand_run:
            return {s.atrexpand, "-q", a.path, image_of(s, p)};
        default:
            return {s.partconv, a.path, image_of(s, p)};
    }
}

void remove_outputs(const setup& s, program p) {
    ::unlink(image_of(s, p).c_str());
    if (p == floor_run) ::unlink((s.work + copy_name).c_str());
}

// Runs `argv` with PARTCONV's redirections (Enter from a file, standard
// output to a file) for every program; returns the exit status and the
// time from the spawn to the end of the wait.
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
    std::string floor = read_file(image_of(s, floor_run));
    std::string atr = read_file(image_of(s, atrexpand_run));
    std::string part = read_file(image_of(s, partconv_run));
    auto size = static_cast<std::size_t>(a.image_size);
    if (floor.size() != size || atr.size() != size || part.size() != size)
        die(a.name + ": image sizes " + std::to_string(floor.size()) + ", " + std::to_string(atr.size()) + ", " +
            std::to_string(part.size()) + ", expected " + std::to_string(size));
    if (size == 16 + 1040 * 128) {
        atr[2] = part[2];
        atr[3] = part[3];
    }
    if (atr != part) die(a.name + ": atrexpand's and PARTCONV's images differ");
    if (read_file(s.work + copy_name) != read_file(a.path)) die(a.name + ": the floor's copy differs");
}

double median(std::vector<double> v) {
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

// Parses strace -c: "% time seconds usecs/call calls [errors] syscall".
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
        if (name == "total") c.total = n;
        else if (name == "read" || name == "pread64" || name == "readv") c.reads += n;
        else if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" || name == "pwritev2") c.writes += n;
        else if (name == "lseek") c.seeks += n;
    }
    // ld.so's reads of the libraries count as reads, like the archive's.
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
    std::size_t at = text.find("Maximum resident set size (kbytes):");
    if (at == std::string::npos) die("no peak memory in /usr/bin/time's output");
    return std::atof(text.c_str() + at + std::strlen("Maximum resident set size (kbytes):"));
}

std::string kb(double bytes) {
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
            struct stat st;
            if (::stat(a.path.c_str(), &st) != 0) die("missing " + a.path);
            a.bytes = st.st_size;
            archives.push_back(a);
        }
    }
    if (archives.empty()) die("empty manifest " + manifest);

    // Sets: the corpus, and each scaling archive on its own.
    std::vector<std::string> sets;
    for (const archive& a : archives)
        if (std::find(sets.begin(), sets.end(), a.set) == sets.end()) sets.push_back(a.set);
    auto members = [&](const std::string& set) {
        std::vector<const archive*> v;
        for (const archive& a : archives)
            if (a.set == set) v.push_back(&a);
        return v;
    };

    // times[set][program]: per round, the mean time per archive of the set.
    std::map<std::string, std::array<std::vector<double>, programs>> times;
    for (int round = 0; round <= rounds; ++round) {
        std::map<std::string, std::array<double, programs>> sum;
        for (std::size_t i = 0; i < archives.size(); ++i) {
            const archive& a = archives[i];
            for (int k = 0; k < programs; ++k) {
                auto p = static_cast<program>((k + static_cast<int>(i) + round) % programs);
                double t;
                run_checked(s, p, a, t);
                sum[a.set][p] += t;
            }
            if (round == 0) check_images(s, a);
        }
        if (round == 0) continue;  // the warm-up round checks and is not counted
        for (const std::string& set : sets)
            for (int p = 0; p < programs; ++p)
                times[set][p].push_back(sum[set][p] / static_cast<double>(members(set).size()));
    }

    std::map<std::string, std::array<calls, programs>> syscalls;
    std::map<std::string, std::array<double, programs>> peak;
    for (const archive& a : archives)
        for (int p = 0; p < programs; ++p) {
            syscalls[a.set][p] += count_calls(s, static_cast<program>(p), a);
            peak[a.set][p] = std::max(peak[a.set][p], peak_kib(s, static_cast<program>(p), a));
        }
    for (int p = 0; p < programs; ++p) remove_outputs(s, static_cast<program>(p));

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
        std::printf("\n%s: %zu archive%s, per archive %s of archive, %s of image, %.0f sector blocks; %d rounds\n",
                    set.c_str(), m.size(), m.size() == 1 ? "" : "s", kb(bytes / n).c_str(), kb(images / n).c_str(),
                    blocks / n, rounds);
        std::printf("  %-10s %12s %9s %10s %8s %8s %8s %11s\n", "program", "time/archive", "x floor", "syscalls",
                    "reads", "writes", "lseeks", "peak RSS");
        double floor_time = median(times[set][floor_run]);
        calls floor_calls = syscalls[set][floor_run].per(n);
        for (int p = 0; p < programs; ++p) {
            double t = median(times[set][p]);
            calls c = syscalls[set][p].per(n);
            std::printf("  %-10s %9.3f ms %8.2fx %10.1f %8.1f %8.1f %8.1f %7.0f KiB\n", program_names[p], t * 1e3,
                        t / floor_time, c.total, c.reads, c.writes, c.seeks, peak[set][p]);
        }
        if (set != "corpus") continue;

        // The targets, on the corpus.
        double console_allowance = 8;
        calls ax = syscalls[set][atrexpand_run].per(n), pc = syscalls[set][partconv_run].per(n);
        double ax_ratio = median(times[set][atrexpand_run]) / floor_time;
        double pc_ratio = median(times[set][partconv_run]) / floor_time;
        // Each seek to an explicit sector number also ends a run of buffered
        // sectors with one write.
        double ax_allowed = floor_calls.total + console_allowance + 2 * ax.seeks;
        double pc_allowed = floor_calls.total + console_allowance + blocks / n;
        double max_peak = 0;
        for (int p = atrexpand_run; p < programs; ++p) max_peak = std::max(max_peak, peak[set][p]);
        struct target {
            const char* what;
            bool met;
            std::string detail;
        };
        char t1[96], t2[96], t3[128], t4[128], t5[64];
        std::snprintf(t1, sizeof t1, "%.2fx the floor, target 1.3x", ax_ratio);
        std::snprintf(t2, sizeof t2, "%.2fx the floor, target 2x", pc_ratio);
        std::snprintf(t3, sizeof t3, "%.1f per archive, allowed %.1f (floor %.1f + 2 per seek + %.0f)", ax.total,
                      ax_allowed, floor_calls.total, console_allowance);
        std::snprintf(t4, sizeof t4, "%.1f per archive, allowed %.1f (floor %.1f + %.1f placed sectors + %.0f)", pc.total,
                      pc_allowed, floor_calls.total, blocks / n, console_allowance);
        std::snprintf(t5, sizeof t5, "%.0f KiB at most, target under 4096 KiB", max_peak);
        const target targets[] = {
            {"atrexpand time", ax_ratio <= 1.3, t1},
            {"PARTCONV time", pc_ratio <= 2.0, t2},
            {"atrexpand system calls", ax.total <= ax_allowed, t3},
            {"PARTCONV system calls", pc.total <= pc_allowed, t4},
            {"peak memory", max_peak < 4096, t5},
        };
        std::printf("  targets:\n");
        for (const target& t : targets) {
            std::printf("    %-24s %-8s %s\n", t.what, t.met ? "met" : "NOT MET", t.detail.c_str());
            all_met = all_met && t.met;
        }
    }

    // Scaling: the cost of each extra pass, from 1 to 10 and from 10 to 100.
    std::vector<std::pair<double, std::array<double, programs>>> passes;
    for (const std::string& set : sets)
        if (set.rfind("passes-", 0) == 0) {
            std::array<double, programs> t{};
            for (int p = 0; p < programs; ++p) t[p] = median(times[set][p]);
            passes.emplace_back(std::atof(set.c_str() + 7), t);
        }
    std::sort(passes.begin(), passes.end());
    if (passes.size() >= 2) {
        std::printf("\nscaling: time per extra pass\n");
        for (std::size_t i = 1; i < passes.size(); ++i) {
            std::printf("  %3.0f to %3.0f passes:", passes[i - 1].first, passes[i].first);
            for (int p = 0; p < programs; ++p)
                std::printf("  %s %.3f ms", program_names[p],
                            (passes[i].second[p] - passes[i - 1].second[p]) * 1e3 / (passes[i].first - passes[i - 1].first));
            std::printf("\n");
        }
    }
    std::printf("\n%s\n", all_met ? "All targets met." : "Some targets are not met.");
    return 0;
}
