// Runs a program on a pseudo-terminal and reads its screen back through libvterm.

#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "console/cp437.h"
#include "console/sequences.h"

// Starts a child on a fresh pty, feeds what it writes to a libvterm terminal, and turns that
// terminal's cells into plain structs that tests can search and compare. Output travels from the
// pty master through pump() or read_some() into absorb(), which logs it, feeds the VtReplay and
// collects the terminal's replies. Replies and keys share pending_input_, which flush_input()
// writes back to the child without blocking. There is no thread: the waiting calls loop over
// pump() against steady-clock deadlines, so the child's output moves only while one of them runs.
// eof_ records that the terminal has closed and status_ that the child has been reaped; the two
// can happen in either order.
extern char** environ;

namespace ahn::test {

namespace {

// The ANSI colour number (0-15) of a PC colour.
int ansi_index(int pc) { return console::seq::ansi_color(pc & 7) + (pc >= 8 ? 8 : 0); }

// Maps a libvterm colour to the numbering VtCell uses. The default flag is tested first, because a
// default colour also carries an index or RGB value that would otherwise be taken as set. Direct
// colour 0xAA5500 is found at PC colour 6 and comes back as ANSI 3.
int colour_of(const VTermColor& c) {
    if (c.type & VTERM_COLOR_DEFAULT_MASK) return kDefaultColour;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        // The 256-colour profile's stand-ins for the VGA colours read as them;
        // looked up once, as a screen is read after every byte in some tests.
        static const std::array<int, 16> kStandIns = [] {
            std::array<int, 16> a{};
            for (int pc = 0; pc < 16; ++pc) a[static_cast<std::size_t>(pc)] = console::seq::palette256_index(pc);
            return a;
        }();
        for (int pc = 0; pc < 16; ++pc)
            if (c.indexed.idx >= 16 && c.indexed.idx == kStandIns[static_cast<std::size_t>(pc)]) return ansi_index(pc);
        return c.indexed.idx;
    }
    const std::uint32_t rgb = (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue;
    for (int pc = 0; pc < 16; ++pc)
        if (console::seq::kVgaPalette[pc] == rgb) return ansi_index(pc);
    // The offset keeps direct colours clear of the palette indices: 0x000001 becomes 1001, not
    // index 1.
    return kRgbColour + static_cast<int>(rgb);
}

void append_utf8(std::string& out, char32_t c) { ahn::console::append_code_point_utf8(out, c); }

// Lenient: a malformed byte stands for itself, which is good enough for
// needles written in test source.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes. ASCII and a stray continuation
        // byte (0x80-0xBF) both give 0 and are copied as they are.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // A sequence that would run past the end is not read; its lead byte then stands alone, and
        // the loop goes on with the next byte.
        if (extra && i + extra >= s.size()) extra = 0;
        // Keeps the payload bits of the lead byte, and the loop below shifts in six more per
        // continuation byte. E2 94 80 goes 0x02, then 0x94, then 0x2500.
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += c;
        i += 1 + extra;
    }
    return out;
}

// The steady clock keeps deadlines and chunk times unaffected when the system time is changed.
std::int64_t now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rounds up, so 1 microsecond left gives 1 ms and 0 is returned only once the deadline has passed.
// Callers rely on that: they treat 0 as expired, and rounding down would end their waits early.
// The cap keeps the result within int.
int ms_until(std::int64_t deadline_us) {
    const std::int64_t left = deadline_us - now_us();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 1 << 30));
}

// Reads errno at the moment of the call, so a caller that cleans up first has to save errno and
// put it back.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Searches the PATH of the child's environment, not this process's, so a test that changes PATH
// also changes which program is found. A name with a slash is returned unchecked, and a bad one
// shows up when execve fails.
std::string find_program(const std::string& name, const std::vector<std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/bin:/bin";
    for (const auto& v : env)
        if (starts_with(v, "PATH=")) path = v.substr(5);
    std::size_t start = 0;
    // The <= lets an empty last element count: for "/bin:" start reaches 5, the size, and that
    // round looks in the current directory, as an empty PATH element means.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end == start ? "." : path.substr(start, end - start);
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw std::runtime_error("not found on PATH: " + name);
}

}  // namespace

std::vector<std::string> child_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        // LC_* variables take precedence over LANG, so any left in would defeat the LANG set
        // below.
        if (name == "COLORTERM" || name == "COLUMNS" || name == "LINES" || name == "TERM" || name == "LANG" ||
            starts_with(name, "LC_") || starts_with(name, "AHN_"))
            continue;
        env.push_back(var);
    }
    env.push_back("TERM=xterm-256color");
    env.push_back("LANG=C.UTF-8");
    for (const auto& [name, value] : changes) {
        // Erasing before appending keeps one entry per name, so the last change to a name wins.
        // The "=" in the prefix stops a change to TERM from also removing TERMINFO.
        std::erase_if(env, [&](const std::string& v) { return starts_with(v, name + "="); });
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// The default colour (-1), indices from 8 up and direct colours pass through even when bold; bold
// 3 becomes 11.
int effective_fg(const VtCell& cell) { return cell.bold && cell.fg >= 0 && cell.fg < 8 ? cell.fg + 8 : cell.fg; }

std::uint32_t vga_rgb(int ansi_colour) {
    // The ANSI and PC orders swap red and blue, so the same map turns one into the other.
    return console::seq::kVgaPalette[ansi_index(ansi_colour & 15)];
}

bool is_rgb_colour(int colour) { return colour >= kRgbColour; }

std::uint32_t rgb_of(int colour) { return static_cast<std::uint32_t>(colour - kRgbColour); }

// ---------------------------------------------------------------- VtScreen

const VtCell& VtScreen::at(int col, int row) const {
    // Checked by hand because a column past the end would otherwise index a valid cell of the next
    // row: on 80 columns, (81, 1) lands on (1, 2).
    if (col < 1 || col > cols || row < 1 || row > rows)
        throw std::out_of_range("cell (" + std::to_string(col) + "," + std::to_string(row) + ") outside " +
                                std::to_string(cols) + "x" + std::to_string(rows));
    return cells[static_cast<std::size_t>((row - 1) * cols + (col - 1))];
}

std::string VtScreen::row_text(int row) const {
    std::string out;
    for (int c = 1; c <= cols; ++c) {
        const VtCell& cell = at(c, row);
        if (cell.width != 0) append_utf8(out, cell.ch);
    }
    return out;
}

std::string VtScreen::text() const {
    std::string out;
    for (int r = 1; r <= rows; ++r) {
        if (r > 1) out += '\n';
        out += row_text(r);
    }
    return out;
}

// Searches each row on its own, so text that wraps onto the next row is not found. An empty needle
// matches at (1, 1).
std::optional<std::pair<int, int>> VtScreen::find(std::string_view utf8) const {
    const std::u32string needle = decode_utf8(utf8);
    if (needle.empty()) return std::pair{1, 1};
    for (int r = 1; r <= rows; ++r) {
        // Code points of the row with, for each, the column it starts in.
        std::u32string line;
        // Needed because a wide character takes two columns but one code point: with one in column
        // 1, the next character is line[1] but starts in column 3.
        std::vector<int> col_of;
        for (int c = 1; c <= cols; ++c) {
            const VtCell& cell = at(c, r);
            if (cell.width == 0) continue;
            line += cell.ch;
            col_of.push_back(c);
        }
        const auto pos = line.find(needle);
        if (pos != std::u32string::npos) return std::pair{col_of[pos], r};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- VtReplay

struct VtReplay::Impl {
    // Owns the terminal; screen and state are parts of it, obtained from it and released with it.
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    bool cursor_visible = true;
    bool altscreen = false;
    int scrollback_lines = 0;
    std::string replies;
    // The start of a UTF-8 sequence that the last feed cut off.  libvterm
    // (0.1.4) garbles a sequence split between two writes after other text,
    // so it waits here for the rest.
    std::string utf8_tail;

    // Called by libvterm while it parses input. These two properties are stored here as they
    // change, and screen() copies them out. Returning 1 tells libvterm the change was accepted.
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) self->altscreen = val->boolean != 0;
        return 1;
    }
    static void output(const char* s, std::size_t len, void* user) { static_cast<Impl*>(user)->replies.append(s, len); }
    // Only counts the line; its cells are not kept.
    static int pushline(int, const VTermScreenCell*, void* user) {
        ++static_cast<Impl*>(user)->scrollback_lines;
        return 1;
    }

    // Registers this object's address with libvterm, so an Impl must not move. VtReplay can still
    // be moved, since that only hands over the pointer to it.
    Impl(int cols, int rows) {
        if (cols < 1 || rows < 1) throw std::invalid_argument("terminal size must be positive");
        vt = vterm_new(rows, cols);
        if (!vt) throw std::runtime_error("vterm_new failed");
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, &Impl::output, this);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        // Static because libvterm keeps the pointer to this table instead of copying it.
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks cb{};
            cb.settermprop = &Impl::settermprop;
            cb.sb_pushline = &Impl::pushline;
            return cb;
        }();
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // Without this libvterm has no alternate buffer and ignores a program's switch to it. The
        // callbacks are set before the reset so that the properties it sets reach this object.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        // Colours are read back as indices, so the palette only matters to
        // anything libvterm turns into RGB itself; make that VGA too.
        for (int pc = 0; pc < 16; ++pc) {
            VTermColor c;
            const std::uint32_t rgb = console::seq::kVgaPalette[pc];
            vterm_color_rgb(&c, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                            static_cast<std::uint8_t>(rgb));
            vterm_state_set_palette_color(state, ansi_index(pc), &c);
        }
    }
    ~Impl() { vterm_free(vt); }
};

VtReplay::VtReplay(int cols, int rows) : impl_(std::make_unique<Impl>(cols, rows)) {}
// Defined here and not in the header, where Impl is incomplete and unique_ptr could not destroy
// it.
VtReplay::~VtReplay() = default;
VtReplay::VtReplay(VtReplay&&) noexcept = default;
VtReplay& VtReplay::operator=(VtReplay&&) noexcept = default;

void VtReplay::feed(std::string_view bytes) {
    const std::string data = std::exchange(impl_->utf8_tail, {}) + std::string(bytes);
    // Hold back a sequence whose lead byte says more is to come.
    std::size_t whole = data.size();
    // Walks back over continuation bytes to the last lead byte. Three steps are enough, as the
    // longest unfinished sequence is three bytes of four. If the data ends in E2 94, back reaches
    // 2 at E2, which needs 3, so both bytes wait; a following 80 then completes the character.
    for (std::size_t back = 1; back <= 3 && back <= data.size(); ++back) {
        const auto b = static_cast<unsigned char>(data[data.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (need > back) whole = data.size() - back;
        break;
    }
    impl_->utf8_tail.assign(data.data() + whole, data.size() - whole);
    if (whole > 0) vterm_input_write(impl_->vt, data.data(), whole);
}

void VtReplay::resize(int cols, int rows) {
    if (cols < 1 || rows < 1) throw std::invalid_argument("terminal size must be positive");
    vterm_set_size(impl_->vt, rows, cols);
}

// Empties the store as it returns it, so each reply is handed out once.
std::string VtReplay::take_replies() { return std::exchange(impl_->replies, {}); }

int VtReplay::scrollback_lines() const { return impl_->scrollback_lines; }

// Builds an independent snapshot, so later feeds do not alter it. Bytes still held in utf8_tail do
// not show yet.
VtScreen VtReplay::screen() const {
    VtScreen s;
    vterm_get_size(impl_->vt, &s.rows, &s.cols);
    s.cells.resize(static_cast<std::size_t>(s.rows * s.cols));
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.cols; ++c) {
            VTermScreenCell vc{};
            vterm_screen_get_cell(impl_->screen, VTermPos{r, c}, &vc);
            VtCell& cell = s.cells[static_cast<std::size_t>(r * s.cols + c)];
            if (vc.chars[0] == 0xFFFFFFFFu) {  // right half of a wide character
                cell.ch = U'\0';
                cell.width = 0;
            } else {
                // libvterm reports a cell with nothing in it as code point 0; it is read as a
                // space, because U+0000 here marks the right half of a wide character.
                cell.ch = vc.chars[0] == 0 ? U' ' : static_cast<char32_t>(vc.chars[0]);
                cell.width = vc.width;
            }
            cell.fg = colour_of(vc.fg);
            cell.bg = colour_of(vc.bg);
            cell.bold = vc.attrs.bold;
            cell.blink = vc.attrs.blink;
            cell.reverse = vc.attrs.reverse;
            cell.underline = vc.attrs.underline != 0;
        }
    }
    VTermPos pos;
    vterm_state_get_cursorpos(impl_->state, &pos);
    // libvterm counts from 0, VtScreen from 1.
    s.cursor_row = pos.row + 1;
    s.cursor_col = pos.col + 1;
    s.cursor_visible = impl_->cursor_visible;
    s.altscreen = impl_->altscreen;
    return s;
}

VtScreen render(std::string_view bytes, int cols, int rows) {
    VtReplay vt(cols, rows);
    vt.feed(bytes);
    return vt.screen();
}

// ---------------------------------------------------------------- PtySession

PtySession::PtySession(PtyOptions options)
    : vt_(options.cols, options.rows),
      answer_queries_(options.answer_queries),
      reply_byte_gap_ms_(options.reply_byte_gap_ms) {
    // The terminal member is built before this check, so a size below 1 has already thrown by now.
    if (options.argv.empty()) throw std::invalid_argument("PtySession needs a program to run");

    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    const std::vector<std::string> env = child_environment(options.env);
    const std::string path = find_program(options.argv[0], env);
    std::vector<char*> argv_p, env_p;
    // These arrays point into strings owned by options.argv and env_copy, which must stay alive
    // and unchanged until the child calls execve.
    for (auto& a : options.argv) argv_p.push_back(a.data());
    argv_p.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy) env_p.push_back(e.data());
    env_p.push_back(nullptr);

    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(options.cols);
    ws.ws_row = static_cast<unsigned short>(options.rows);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) < 0) fail("openpty");
    // Close-on-exec keeps the pty out of other programs this process starts. The child's copies on
    // 0-2 are made by dup2, which does not pass the flag on.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    // Tells us why exec failed; closes unread when exec succeeds.
    int errpipe[2];
    if (pipe2(errpipe, O_CLOEXEC) < 0) {
        const int e = errno;
        close(master_);
        close(slave);
        errno = e;
        fail("pipe2");
    }

    start_us_ = now_us();
    pid_ = fork();
    if (pid_ < 0) {
        const int e = errno;
        close(master_);
        close(slave);
        close(errpipe[0]);
        close(errpipe[1]);
        errno = e;
        fail("fork");
    }
    if (pid_ == 0) {
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal mask and ignored signals survive exec, so without this reset the child
        // would inherit whatever the test runner had set.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        int err = 0;
        // The order matters: only a session leader without a controlling terminal can take one, so
        // setsid comes before TIOCSCTTY. setsid also makes the child a group leader, which lets
        // the destructor signal the whole group through -pid_.
        if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 ||
            dup2(slave, 2) < 0) {
            err = errno;
        } else {
            const int keep = errpipe[1];
            // Closes every inherited descriptor from 3 up except the error pipe: with keep at 7,
            // that is 3-6 and then 8 onwards.
            if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
            close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
            execve(path.c_str(), argv_p.data(), env_p.data());
            err = errno;
        }
        ssize_t ignored = write(errpipe[1], &err, sizeof err);
        (void)ignored;
        // _exit and not exit, so the forked copy does not run the parent's exit handlers or flush
        // its buffered output a second time.
        _exit(127);
    }

    // While this process held the slave side open, the master would never report the terminal as
    // closed.
    close(slave);
    // The write end has to be closed here too, or the read below would never see end of file after
    // a successful exec.
    close(errpipe[1]);
    int child_errno = 0;
    ssize_t n;
    do {
        // Blocks until exec closes the pipe (n is 0, the program started) or the child sends its
        // errno (n is above 0).
        n = read(errpipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(errpipe[0]);
    if (n > 0) {
        // The destructor does not run when a constructor throws, so the failed child is reaped and
        // the master closed here.
        waitpid(pid_, nullptr, 0);
        close(master_);
        errno = child_errno;
        fail("cannot start " + path);
    }

    // flush_input() and read_some() depend on this: a full or empty terminal has to give EAGAIN,
    // not block.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Becomes readable when the child exits. If the call fails it is -1, and pump() falls back to
    // short waits.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
    // Once the child is reaped its pid may belong to another process, so nothing is signalled
    // after that.
    if (pid_ > 0 && !status_) {
        // Keep reading while the child winds down so a handler that writes
        // on its way out cannot block on a full terminal.
        kill(-pid_, SIGTERM);
        const std::int64_t grace = now_us() + 2'000'000;
        while (!try_reap() && ms_until(grace) > 0) pump(std::min(ms_until(grace), 50), true);
        if (!status_) {
            kill(-pid_, SIGKILL);
            int st = 0;
            while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
        }
    }
    if (pidfd_ >= 0) close(pidfd_);
    if (master_ >= 0) close(master_);
}

bool PtySession::try_reap() {
    // A child can be waited for only once, so the stored status answers all later calls.
    if (status_) return true;
    int st = 0;
    struct rusage usage {};
    const pid_t r = wait4(pid_, &st, WNOHANG, &usage);
    if (r == pid_) {
        status_ = st;
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        cpu_seconds_ = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return status_.has_value();
}

// Takes in one chunk of output. The chunk's offset is recorded before the append, so it marks
// where the chunk begins. Replies then take one of three ways: queued with a due time when paced,
// sent byte by byte when a gap is set, or sent at once. Pacing wins if both are set.
void PtySession::absorb(const char* data, std::size_t n) {
    chunk_times.emplace_back(now_us() - start_us_, output_.size());
    output_.append(data, n);
    vt_.feed(std::string_view(data, n));
    // Taken even when they will be dropped, so they do not pile up in the terminal.
    std::string replies = vt_.take_replies();
    if (!answer_queries_) replies.clear();
    if (reply_bytes_per_us_ > 0 && !replies.empty()) {
        const std::int64_t now = now_us();
        // A reply starts when the line is free or now, whichever is later. At 1000 bytes a second
        // a 10-byte reply is due after 10,000 microseconds, and a 5-byte one produced at the same
        // moment after 15,000.
        reply_line_free_us_ = std::max(reply_line_free_us_, now) +
                              static_cast<std::int64_t>(static_cast<double>(replies.size()) / reply_bytes_per_us_);
        replies_due_.emplace_back(reply_line_free_us_, std::move(replies));
        return;
    }
    if (reply_byte_gap_ms_ > 0) {
        // The program is waiting for the answer, so nothing is missed while
        // the pieces go out.
        for (const char byte : replies) {
            pending_input_ += byte;
            flush_input();
            std::this_thread::sleep_for(std::chrono::milliseconds(reply_byte_gap_ms_));
        }
        return;
    }
    pending_input_ += replies;
    flush_input();
}

// False means only that the terminal is full for now. True means nothing is left to write, which
// includes input dropped because the terminal has closed.
bool PtySession::flush_input() {
    while (!pending_input_.empty()) {
        if (eof_) {
            pending_input_.clear();
            break;
        }
        const ssize_t w = write(master_, pending_input_.data(), pending_input_.size());
        if (w > 0) {
            pending_input_.erase(0, static_cast<std::size_t>(w));
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            return false;
        } else {
            // The slave side is gone; nobody will ever read these.
            pending_input_.clear();
        }
    }
    return true;
}

bool PtySession::pump(int timeout_ms, bool watch_exit) {
    send_due_replies();
    std::array<pollfd, 2> fds{};
    nfds_t n = 0;
    int master_slot = -1;
    if (!eof_) {
        master_slot = static_cast<int>(n);
        // POLLOUT is asked for only when there is input to write; a terminal with room is always
        // writable, and poll would return at once each time.
        fds[n++] = pollfd{master_, static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)), 0};
    }
    if (watch_exit && !status_ && pidfd_ >= 0) fds[n++] = pollfd{pidfd_, POLLIN, 0};
    if (n == 0 || (watch_exit && !status_ && pidfd_ < 0)) {
        // Nothing to wait on but the child's exit and no way to be told of
        // it: look again shortly.
        timeout_ms = std::min(timeout_ms, 10);
    }
    const int r = poll(fds.data(), n, timeout_ms);
    // False also covers a wake-up caused by the child's exit; callers that watch for it find out
    // through try_reap().
    if (r <= 0 || master_slot < 0) return false;
    const short revents = fds[static_cast<std::size_t>(master_slot)].revents;
    if (revents & POLLOUT) flush_input();
    // A hang-up is read as well, since output written before the close may still be waiting.
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return false;
    char buf[65536];
    const ssize_t got = read(master_, buf, sizeof buf);
    if (got > 0) {
        absorb(buf, static_cast<std::size_t>(got));
        return true;
    }
    // Linux reports EIO once every holder of the slave side has closed it
    // and everything they wrote has been read.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) eof_ = true;
    return false;
}

void PtySession::pace_replies(double bytes_per_second) { reply_bytes_per_us_ = bytes_per_second / 1e6; }

// Due times never decrease along the queue, so the scan can stop at the first reply that is not
// due yet.
void PtySession::send_due_replies() {
    const std::int64_t now = now_us();
    std::size_t n = 0;
    while (n < replies_due_.size() && replies_due_[n].first <= now) pending_input_ += replies_due_[n++].second;
    if (n == 0) return;
    replies_due_.erase(replies_due_.begin(), replies_due_.begin() + static_cast<std::ptrdiff_t>(n));
    flush_input();
}

// 0 can mean that nothing is waiting or that the terminal has closed; closed() tells the two
// apart. One call takes at most 65536 bytes, however large max_bytes is.
std::size_t PtySession::read_some(std::size_t max_bytes) {
    send_due_replies();
    if (eof_ || max_bytes == 0) return 0;
    char buf[65536];
    const ssize_t got = read(master_, buf, std::min(max_bytes, sizeof buf));
    if (got > 0) {
        absorb(buf, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
    }
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) eof_ = true;
    return 0;
}

void PtySession::send(std::string_view bytes) {
    // Appended behind anything still unsent, so keys and replies keep their order.
    pending_input_.append(bytes);
    // A safety net against a child that never reads its input, not a
    // measure of speed.
    const std::int64_t deadline = now_us() + 20'000'000;
    while (!flush_input()) {
        if (ms_until(deadline) == 0) throw std::runtime_error("child is not reading its terminal");
        // Reading here is what frees a child blocked on its own output, so that it can get back to
        // reading its input.
        pump(ms_until(deadline));
    }
}

bool PtySession::wait_until(const std::function<bool(const VtScreen&)>& pred, int timeout_ms) {
    if (pred(screen())) return true;
    const std::int64_t deadline = now_us() + std::int64_t{timeout_ms} * 1000;
    while (!eof_ && ms_until(deadline) > 0) {
        // The screen changes only when bytes arrive, so pred is not run again after an empty pump.
        if (pump(ms_until(deadline)) && pred(screen())) return true;
    }
    return false;
}

bool PtySession::wait_for_text(std::string_view utf8, int timeout_ms) {
    return wait_until([&](const VtScreen& s) { return s.contains(utf8); }, timeout_ms);
}

void PtySession::settle(int quiet_ms, int max_ms) {
    const std::int64_t deadline = now_us() + std::int64_t{max_ms} * 1000;
    std::int64_t quiet_until = now_us() + std::int64_t{quiet_ms} * 1000;
    while (!eof_) {
        // Each arrival pushes quiet_until forward but not deadline, so a child that never stops
        // writing still ends the wait at max_ms.
        const int wait = std::min(ms_until(deadline), ms_until(quiet_until));
        if (wait == 0) return;
        if (pump(wait)) quiet_until = now_us() + std::int64_t{quiet_ms} * 1000;
    }
}

// Works in two stages: wait for the exit while reading, so the child cannot block on a full
// terminal, then drain what it left behind. The second stage stops at the close, after a second of
// quiet, or at the deadline, and returns the status in each case.
std::optional<int> PtySession::wait_exit(int timeout_ms) {
    const std::int64_t deadline = now_us() + std::int64_t{timeout_ms} * 1000;
    while (!try_reap()) {
        if (ms_until(deadline) == 0) return std::nullopt;
        pump(ms_until(deadline), true);
    }
    // Read what is left.  Normally the terminal reports closed at once; if
    // something the child started still holds it open, stop once it has
    // been quiet for a while.
    std::int64_t quiet_until = now_us() + 1'000'000;
    while (!eof_) {
        const int wait = std::min(ms_until(deadline), ms_until(quiet_until));
        if (wait == 0) break;
        if (pump(wait)) quiet_until = now_us() + 1'000'000;
    }
    return status_;
}

VtScreen PtySession::screen() const { return vt_.screen(); }

void PtySession::resize(int cols, int rows) {
    // Done first so that a size below 1 throws before the child's window is touched.
    vt_.resize(cols, rows);
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_, TIOCSWINSZ, &ws) < 0) fail("TIOCSWINSZ");
}

struct termios PtySession::terminal_modes() const {
    // On Linux the master reports the slave's modes, and keeps them after
    // the slave side has been closed.
    struct termios t {};
    if (tcgetattr(master_, &t) < 0) fail("tcgetattr");
    return t;
}

void PtySession::signal(int sig) {
    // Does nothing once the child has been reaped, as its pid may have been reused.
    if (!status_ && kill(pid_, sig) < 0) fail("kill");
}

}  // namespace ahn::test
