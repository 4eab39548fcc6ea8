/*
 * Turns argv into a request, and prints the usage, version and help texts. parse_command_line
 * first reads the whole line by the rules of the many forms; when no switch there chooses them,
 * that reading is dropped and parse_single_form reads argv afresh by its own rules. Otherwise
 * conflict checks the reading before it is copied into the request. The program name goes into the
 * options before either path can print, since the usage text begins with it. Whenever parsing
 * returns false, a message, the usage text or both have already gone to the error output.
 */
#include "command_line/command_line.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

#ifndef DCM_TOOLS_VERSION
#error "DCM_TOOLS_VERSION must name the project's version (CMake defines it)"
#endif

namespace atrexpand {

namespace {

// Where users report faults; shown in the version line.
constexpr const char* contact_address = "dcm-tools@example.org";

void print_version_line(text_output& out, const run_options& options) {
    print(out, "%s 1.2 by %s\n", options.program_name.c_str(), contact_address);
}

// The single form's two lines; a command line that uses one of the other
// forms gets every form's synopsis after them.
void print_usage(text_output& err, const run_options& options, bool all_forms) {
    print_version_line(err, options);
    // The arguments at the end of the longer call must match its format: one p for each %s, eight
    // of each. A synopsis line added without its own p would make the call read an argument that
    // was never passed.
    const char* p = options.program_name.c_str();
    print(err, "%s [-q] input[.dcm] [output[.atr]]\n", p);
    if (all_forms)
        print(err,
              "%s [-q] [-f] [-n] [--json] -m archive...\n"
              "%s [-q] [-f] [-n] [--json] --output-dir=DIR archive...\n"
              "%s [-q] [-f] [-n] [--json] -r [--output-dir=DIR] path...\n"
              "%s [-q] [-r] [--json] -t path...\n"
              "%s [-q] [-r] [--json | --names] [--output-dir=DIR] -l path...\n"
              "%s [-q] [-r] [-f] [-n] [--json] [--output-dir=DIR] -x path...\n"
              "%s [-q] [-f] [-n] [--json] [--output-dir=DIR] --join part... [image]\n"
              "%s --help | --version\n",
              p, p, p, p, p, p, p, p);
}

// Where a program's path is cut for its name, on every system: after the
// last '/' or '\\'.
bool ends_program_folder(char c) { return c == '/' || c == '\\'; }

}  // namespace

namespace {

// The switches of the many forms, each with its long name; a short one is
// also taken in upper case. `selects`: it chooses the many forms wherever
// it stands before "--" (-q and --quiet are the single form's too).
enum class switch_kind {
    // Each value is also an index into many_reading::spelt, so the values have to run from 0
    // without gaps.
    quiet, many, test, list, extract, names, recursive, force, json, output_dir, dry_run, join, exclude, files_from,
    null_names, help, version,
};

struct switch_entry {
    switch_kind kind;
    // A switch that takes a value must have 0 here: a group of letters passes take a null value,
    // which take would dereference for such a kind.
    char letter;            // 0: a long name only
    const char* long_name;  // without its leading "--"
    bool takes_value;       // --name=VALUE or --name VALUE
    // False for help and version as well, so a line with only those goes to the single form's
    // reader, which handles them itself.
    bool selects;
    const char* value_word;  // what the value is, for the message of a missing one
};

// Both lookups return the first row that matches, so no two rows may share a letter or a long
// name. Letters stand in lower case here, because by_letter folds what the user typed before it
// compares.
constexpr switch_entry switch_table[] = {
    {switch_kind::quiet, 'q', "quiet", false, false, nullptr},
    {switch_kind::many, 'm', "many", false, true, nullptr},
    {switch_kind::test, 't', "test", false, true, nullptr},
    {switch_kind::list, 'l', "list", false, true, nullptr},
    {switch_kind::extract, 'x', "extract", false, true, nullptr},
    {switch_kind::names, 0, "names", false, true, nullptr},
    {switch_kind::recursive, 'r', "recursive", false, true, nullptr},
    {switch_kind::force, 'f', "force", false, true, nullptr},
    {switch_kind::json, 0, "json", false, true, nullptr},
    {switch_kind::output_dir, 0, "output-dir", true, true, "a folder"},
    {switch_kind::dry_run, 'n', "dry-run", false, true, nullptr},
    {switch_kind::join, 0, "join", false, true, nullptr},
    {switch_kind::exclude, 0, "exclude", true, true, "a pattern"},
    {switch_kind::files_from, 0, "files-from", true, true, "a file"},
    {switch_kind::null_names, '0', "null", false, true, nullptr},
    {switch_kind::help, 0, "help", false, false, nullptr},
    {switch_kind::version, 0, "version", false, false, nullptr},
};

// The size is taken from the last enumerator. A kind added after version would index past the end
// of spelt, so new ones go before it.
constexpr std::size_t switch_kinds = static_cast<std::size_t>(switch_kind::version) + 1;

// Only A-Z is folded: -R finds the row of 'r', while the digit of -0 is looked up as it stands.
const switch_entry* by_letter(char c) {
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const switch_entry& e : switch_table)
        if (e.letter != 0 && e.letter == lower) return &e;
    return nullptr;
}

// The whole name must match in the case given: neither --JSON nor a shortened --rec is found.
const switch_entry* by_long_name(std::string_view name) {
    for (const switch_entry& e : switch_table)
        if (name == e.long_name) return &e;
    return nullptr;
}

// The command line as the many forms read it: switches anywhere before
// "--", each as the user spelt it, and the names.
struct many_reading {
    bool selected = false;        // a switch of the many forms came
    // At most one of first_error and shown is ever set. Both wrong and take look at the two before
    // setting their own, so whichever came first on the command line wins.
    std::string first_error;      // the first wrong switch, as its message
    std::optional<command_form> shown;  // --help or --version, when it came before any error
    std::string spelt[switch_kinds];    // how each switch was first written; empty: not given
    bool quiet = false;
    // Repeats are counted because nothing else shows them: spelt keeps the first spelling and the
    // value fields keep the last value. conflict refuses a count above 1.
    unsigned output_dirs = 0, files_froms = 0;
    std::optional<std::string> output_dir, files_from;
    std::vector<std::string> excludes;
    std::vector<std::string> names;
};

// A recorded spelling begins with '-', so an empty string can only mean that the switch did not
// come.
bool given(const many_reading& m, switch_kind k) { return !m.spelt[static_cast<std::size_t>(k)].empty(); }
const std::string& spelling(const many_reading& m, switch_kind k) { return m.spelt[static_cast<std::size_t>(k)]; }

// Later errors are dropped: in -m --foo --bar only --foo is reported. After --help or --version no
// error is recorded at all.
void wrong(many_reading& m, std::string message) {
    if (m.first_error.empty() && !m.shown) m.first_error = std::move(message);
}

// Records one switch. The value must not be null for the kinds that take one and is ignored for
// the rest. The kinds that fall to the default need no more than their spelling, which conflict
// and parse_command_line ask for through given.
void take(many_reading& m, const switch_entry& e, const std::string& as_written, const std::string* value) {
    std::string& spelt = m.spelt[static_cast<std::size_t>(e.kind)];
    // The first spelling stays for the messages: after -R --recursive a conflict names -R.
    if (spelt.empty()) spelt = as_written;
    m.selected = m.selected || e.selects;
    switch (e.kind) {
        // Each -q turns the setting over, so -q -q leaves it off.
        case switch_kind::quiet: m.quiet = !m.quiet; break;
        case switch_kind::help:
        case switch_kind::version:
            if (m.first_error.empty() && !m.shown)
                m.shown = e.kind == switch_kind::help ? command_form::help : command_form::version;
            break;
        case switch_kind::output_dir:
            ++m.output_dirs;
            m.output_dir = *value;
            break;
        case switch_kind::files_from:
            ++m.files_froms;
            m.files_from = *value;
            break;
        case switch_kind::exclude: m.excludes.push_back(*value); break;
        default: break;
    }
}

// Reads on to the last argument even after an error, because a later switch may still set
// selected, and that decides whether the error is shown or the line goes to the single form.
many_reading read_as_many(int argc, char** argv) {
    many_reading m;
    bool switches_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument is too short for a switch and becomes a name. After "--" every
        // argument does, even a lone "-".
        if (switches_end || arg.size() < 2 || arg[0] != '-') {
            // A lone "-" is skipped, as in the single form.
            if (switches_end || arg != "-") m.names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            switches_end = true;
            continue;
        }
        if (arg[1] == '-') {
            std::size_t equals = arg.find('=');
            // The cut is at the first '=', so --exclude=a=b has the name exclude and the value
            // a=b. The argument starts with two dashes, so equals is at least 2 here and the
            // subtraction cannot wrap.
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const switch_entry* e = by_long_name(name);
            if (!e) {
                wrong(m, "unknown switch '--" + name + "'");
                continue;
            }
            std::string written = "--" + name;
            if (!e->takes_value) {
                // The switch is still taken after this error, so --many=1 chooses the many forms
                // and the user gets this message instead of the single form's.
                if (equals != std::string::npos) wrong(m, written + " takes no value");
                take(m, *e, written, nullptr);
                continue;
            }
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];  // the next argument, whatever it begins with
            } else {
                // take is not called on this path, so the choice of the many forms is made by
                // hand. Without it a line whose only switch is a final --output-dir would go to
                // the single form and lose this message.
                m.selected = m.selected || e->selects;
                wrong(m, written + " needs " + e->value_word);
                continue;
            }
            // An empty value is an error, whether from --output-dir= or from an empty next
            // argument. take still runs, so that the switch chooses its forms and the message is
            // shown.
            if (value.empty()) wrong(m, written + " needs " + e->value_word);
            take(m, *e, written, &value);
            continue;
        }
        // A group of letters; a '-' in it ends the switches after it.
        bool ends = false;
        for (std::size_t k = 1; k < arg.size(); ++k) {
            if (arg[k] == '-') {
                // Only noted here, since the rest of the group still counts: -m-r gives both -m
                // and -r, and the argument after it is a name.
                ends = true;
                continue;
            }
            const switch_entry* e = by_letter(arg[k]);
            if (!e) {
                wrong(m, std::string("unknown switch '-") + arg[k] + "'");
                // The rest of the group is not read. In -mz the m has already chosen the many
                // forms and z is reported there; in -zm the m is never reached, and unless another
                // switch chooses them the single form reports the z.
                break;
            }
            take(m, *e, std::string("-") + arg[k], nullptr);
        }
        if (ends) switches_end = true;
    }
    return m;
}

// The switches that cannot be given together, first the forms, each pair
// named as the user wrote it; empty when they go together.
std::string conflict(const many_reading& m) {
    using k = switch_kind;
    auto pair = [&](k a, k b) { return given(m, a) && given(m, b); };
    // Call this only once pair has held: the spelling of a switch that was not given is empty, and
    // the message would have a hole in it.
    auto both = [&](k a, k b) { return spelling(m, a) + " and " + spelling(m, b) + " do not go together"; };
    // The order here, not that of the command line, decides which pair is reported and which
    // switch is named first: -m -t gives "-t and -m do not go together". output_dir must stay
    // last, because the exception for -l and -x looks for it only as the second of a pair.
    const k forms[] = {k::test, k::list, k::extract, k::many, k::output_dir};
    // -l takes --output-dir for the names of the images it lists, -x for
    // the folders it writes.
    for (std::size_t a = 0; a < std::size(forms); ++a)
        for (std::size_t b = a + 1; b < std::size(forms); ++b)
            if (pair(forms[a], forms[b]) && !((forms[a] == k::list || forms[a] == k::extract) && forms[b] == k::output_dir))
                return both(forms[a], forms[b]);
    // --names is a way of listing, for grep: lines, not JSON.
    if (given(m, k::names) && !given(m, k::list)) return spelling(m, k::names) + " goes only with -l";
    if (pair(k::names, k::json)) return both(k::names, k::json);
    // --join tests, lists and writes where --output-dir says; its parts are
    // named one by one.
    for (k other : {k::many, k::recursive, k::exclude, k::files_from})
        if (pair(k::join, other)) return both(k::join, other);
    // -t and -l write nothing.
    for (k writes_nothing : {k::test, k::list})
        for (k writes : {k::force, k::dry_run})
            if (pair(writes_nothing, writes)) return both(writes_nothing, writes);
    // -n shows what a many form would do; the single form's image is its point.
    if (given(m, k::dry_run) && !given(m, k::many) && !given(m, k::output_dir) && !given(m, k::recursive) &&
        !given(m, k::force) && !given(m, k::json) && !given(m, k::join) && !given(m, k::extract))
        return spelling(m, k::dry_run) + " goes only with -m, --output-dir, -r, -f, --json, --join or -x";
    if (m.output_dirs > 1) return spelling(m, k::output_dir) + " is given twice";
    if (m.files_froms > 1) return spelling(m, k::files_from) + " is given twice";
    // Without --files-from there is no list of names whose ends this switch could describe.
    if (given(m, k::null_names) && !given(m, k::files_from))
        return spelling(m, k::null_names) + " goes only with --files-from";
    return "";
}

// An image's name: its last extension is ".atr" in any case.
bool names_an_image(const std::string& name) {
    std::size_t dot = name.find_last_of('.');
    // A separator after the last dot means that the dot belongs to a folder: disks.atr/game has no
    // extension and is no image.
    if (dot == std::string::npos || name.find_first_of("/\\", dot) != std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".atr";
}

// The single form's switches: groups in front of the first name, read
// letter by letter; "--help" and "--version" as whole words.
bool parse_single_form(int argc, char** argv, request& r, text_output& err) {
    int i = 1;
    // The loop ends at the first argument without a leading '-', and all that follows is a name:
    // in game.dcm -q the second name is -q.
    while (i < argc && argv[i][0] == '-') {
        std::string word = argv[i];
        if (word == "--help" || word == "--version") {
            r.form = word == "--help" ? command_form::help : command_form::version;
            return true;
        }
        // The rest of the word is read before the switches end, as in the many forms: --q toggles
        // quiet, and the next argument is a name.
        bool end_of_switches = false;
        for (const char* c = argv[i] + 1; *c; ++c) {
            switch (*c) {
                case '-': end_of_switches = true; break;
                // Toggles the value the request came with, so the result depends on what the
                // caller put there.
                case 'q': case 'Q': r.options.quiet = !r.options.quiet; break;
                default:
                    print(err, "Unsupported switch:  %c\n", *c);
                    print_usage(err, r.options, false);
                    return false;
            }
        }
        ++i;
        if (end_of_switches) break;
    }
    // The count is signed: with argc 0, i is still 1 and the count is -1, which the test below
    // refuses just as it refuses 0.
    int names = argc - i;
    if (names != 1 && names != 2) {
        print_usage(err, r.options, false);
        return false;
    }
    r.form = command_form::single;
    r.names.assign(argv + i, argv + argc);
    return true;
}

}  // namespace

// Sets fields in r without resetting it first. The single form touches only the options, the form
// and the names, and help or version even less, so a request used a second time would keep
// settings from the first.
bool parse_command_line(int argc, char** argv, request& r, text_output& err) {
    // The host may pass no arguments at all or a null argv[0]; a fixed name then stands in the
    // messages.
    std::string arg0 = argc > 0 && argv[0] ? argv[0] : "atrexpand";
    std::size_t cut = arg0.size();
    while (cut > 0 && !ends_program_folder(arg0[cut - 1])) --cut;
    // For bin/atrexpand the cut stops at 4, just after the slash, which leaves atrexpand. Without
    // a separator it reaches 0 and the whole string stays.
    r.options.program_name = arg0.substr(cut);

    // The whole line is read before a form is chosen, because the switch that decides may come
    // after the names, as in a.dcm b.dcm -m.
    many_reading m = read_as_many(argc, argv);
    // Errors found by the first reading are dropped here, as parse_single_form reports its own in
    // its own words.
    if (!m.selected) return parse_single_form(argc, argv, r, err);
    // Tested before conflict, so -m -t --help shows the help although -m and -t clash. A wrong
    // switch ahead of --help has kept shown empty, and its error is printed instead.
    if (m.shown) {
        r.form = *m.shown;
        return true;
    }
    // Conflicts are looked for only when every switch was read without an error, so the user sees
    // one problem at a time.
    std::string problem = m.first_error.empty() ? conflict(m) : m.first_error;
    if (!problem.empty()) {
        print(err, "%s: %s\n", r.options.program_name.c_str(), problem.c_str());
        print_usage(err, r.options, true);
        return false;
    }
    using k = switch_kind;
    // Assigned, not toggled as in the single form: the reading starts from false, so whatever the
    // caller had in quiet is overwritten.
    r.options.quiet = m.quiet;
    r.output_dir = m.output_dir;
    r.recursive = given(m, k::recursive);
    r.replace_differing = given(m, k::force);
    r.json = given(m, k::json);
    r.dry_run = given(m, k::dry_run);
    r.join = given(m, k::join);
    r.excludes = std::move(m.excludes);
    r.files_from = m.files_from;
    r.null_separated = given(m, k::null_names);
    r.names = std::move(m.names);
    r.names_only = given(m, k::names);
    // conflict has let through at most one of these three, so the order of the tests does not
    // matter. Every other choosing switch, such as -r or --join alone, ends in the many form.
    r.form = given(m, k::test)      ? command_form::test
             : given(m, k::list)    ? command_form::list
             : given(m, k::extract) ? command_form::extract
                                    : command_form::many;
    // The image of a join is the last name when it names an image; its
    // parts are the names before.
    if (r.join && r.form == command_form::many && r.names.size() > 1 && names_an_image(r.names.back())) {
        // Only reached when the join writes an image: with -t, -l or -x a last name ending in .atr
        // stays a part. From a.dcm b.dcm c.atr the image is c.atr and two parts remain.
        r.join_image = r.names.back();
        r.names.pop_back();
    }
    // Has to come after the image name is taken off. --join a.dcm out.atr has two names but one
    // part and is refused; counted earlier, it would pass.
    if (r.join && r.names.size() < 2) {
        print(err, "%s: %s needs two parts or more\n", r.options.program_name.c_str(), spelling(m, k::join).c_str());
        print_usage(err, r.options, true);
        return false;
    }
    // With --files-from the names may all come from the file, so none are needed on the command
    // line. -m alone gets the usage text without a message of its own.
    if (r.names.empty() && !r.files_from) {
        print_usage(err, r.options, true);
        return false;
    }
    return true;
}

void print_version(text_output& out, const run_options& options) {
    print_version_line(out, options);
    print(out, "dcm-tools %s\n", DCM_TOOLS_VERSION);
}

void print_help(text_output& out, const run_options& options) {
    // One p is passed for each %s in the synopsis lines, nine of each, and a new line needs its
    // own. The whole text is a format string, so a percent sign meant to be printed has to be
    // doubled.
    const char* p = options.program_name.c_str();
    print(out,
          "Usage: %s [-q] input[.dcm] [output[.atr]]\n"
          "       %s [-q] [-f] [-n] [--json] -m archive...\n"
          "       %s [-q] [-f] [-n] [--json] --output-dir=DIR archive...\n"
          "       %s [-q] [-f] [-n] [--json] -r [--output-dir=DIR] path...\n"
          "       %s [-q] [-r] [--json] -t path...\n"
          "       %s [-q] [-r] [--json | --names] -l path...\n"
          "       %s [-q] [-r] [-f] [-n] [--json] [--output-dir=DIR] -x path...\n"
          "       %s [-q] [-f] [-n] [--json] [--output-dir=DIR] --join part...\n"
          "       %s --help | --version\n"
          "Expands disk archives (.dcm) into ATR disk images (.atr).\n"
          "\n"
          "  input [output]     expand one archive; without an output name the image is\n"
          "                     named after the archive; a failure leaves a partial image\n"
          "  -m, --many         expand many archives, each image beside its archive\n"
          "  path...            archives; with -r also folders to search\n"
          "  --output-dir=DIR   expand many archives, each image into the folder DIR,\n"
          "  --output-dir DIR   which is made when missing; with -l, the names of the\n"
          "                     images listed\n"
          "  -r, --recursive    search each folder named, and the folders in it, for\n"
          "                     archives (.dcm in any case); with --output-dir the images\n"
          "                     mirror the folders below each folder named\n"
          "  --join part...     the parts of one split archive, in order, as one archive;\n"
          "                     its image is named after the first part, or is the last\n"
          "                     name when that ends in .atr; also with -t and -l\n"
          "  --exclude=PATTERN  leave out the archives whose path below the folder named\n"
          "                     (or whose name as given) matches the shell pattern; any\n"
          "                     number of times\n"
          "  --files-from=FILE  take the names in FILE (- for standard input), one a line\n"
          "  -0, --null         the names in FILE end with a NUL byte, not a line feed\n"
          "  -f, --force        replace an image that differs from its archive\n"
          "  -n, --dry-run      decide as the run would, decoding and comparing, and say\n"
          "                     what it would do; create, change and remove nothing\n"
          "  -t, --test         test: read and decode every archive, write nothing\n"
          "  -l, --list         list: as -t, with each image's size and SHA-1 and the\n"
          "                     files of the disk's DOS 2 directory\n"
          "  --names            with -l: one line per file, its archive's name first\n"
          "  -x, --extract      extract the files of each disk's DOS 2 directory into a\n"
          "                     folder named as its image would be, without the .atr\n"
          "                     (GAME.dcm: GAME); a file there is compared, as images\n"
          "  --json             JSON Lines on standard output: one object per archive,\n"
          "                     then a summary object\n"
          "  -q, --quiet        toggle quiet: only failures and the summary\n"
          "  --                 end of switches: what follows are file names\n"
          "  --help, --version  show this text or the version\n"
          "\n"
          "A switch of the many forms anywhere before -- chooses them, and their\n"
          "switches may then stand anywhere before it; short ones may be grouped\n"
          "(-qr) and given in upper case. Without one, switches come before the names.\n"
          "\n"
          "With many archives, an image appears only once its archive has expanded\n"
          "completely. An image that exists is compared with what its archive gives:\n"
          "it is up to date when it is equal, and a failure that leaves it as it is when\n"
          "it differs (-f replaces it). One line tells each archive's outcome, a summary\n"
          "ends the run, and the exit status is 1 if any archive failed. Escape stops\n"
          "the run; images made so far stay.\n",
          p, p, p, p, p, p, p, p, p);
}

}  // namespace atrexpand
