#include "hid/session_io_loop.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "hid-profiles/report_rules.h"

namespace corvessa {
namespace {

using Clock = MonotonicClock;

// What a carried-out command means for the rest of the turn.
enum class Next {
    Continue,  // watchdog, then one input poll
    Refused,   // the turn ends at once: the next queued command is served first
    End,
};

// Takes the command in hand; false when its caller has already given up on it.
bool claim(SessionCommand& command) {
    return std::visit(
        [](auto& cmd) {
            if constexpr (requires { cmd.reply.claim(); }) {
                return cmd.reply.claim();
            } else {
                return true;
            }
        },
        command);
}

std::size_t largest_input_length(const HidCollection& collection) {
    std::size_t largest = 0;
    for (const auto& report : collection.input_reports) largest = std::max(largest, report_byte_length(report));
    return largest;
}

class SessionLoop {
public:
    explicit SessionLoop(SessionContext& context)
        : c_(context), rules_(family_rules(context.state.device_profile)), clock_(*context.clock),
          last_output_at_(clock_.now()),
          input_length_(largest_input_length(context.collection)), input_buffer_(input_length_ + 1, 0) {}

    void run() {
        try {
            turns();
        } catch (...) {
            // Whatever failed, the keyboard still gets its lighting back below.
        }
        end_sequence();
    }

private:
    void turns() {
        for (;;) {
            if (closing()) return;
            auto received = c_.commands.pop_wait_for(kCommandWait);
            if (std::holds_alternative<QueueDisconnected>(received)) return;
            Next next = Next::Continue;
            if (auto* command = std::get_if<SessionCommand>(&received)) next = carry_out(*command);
            if (next == Next::End) return;
            // A refused command sent nothing, so it has nothing to do with the watchdog:
            // a good write queued right behind it still gets its chance to keep the
            // keyboard in software lighting.
            if (next == Next::Refused) continue;
            if (watchdog_expired()) {
                final_error_ = HidError::PlaybackInterrupted;
                return;
            }
            if (read_input(ignore_input) == Read::Failed) return;
        }
    }

    // The program is quitting, or this session's close has begun (its queue closed).
    bool closing() const {
        return c_.closing->load(std::memory_order_relaxed) || c_.commands.closed();
    }

    bool watchdog_expired() const {
        return c_.state.live_mode && clock_.now() - last_output_at_ > kWatchdogLimit;
    }

    Next carry_out(SessionCommand& command) {
        // A command whose caller has given up is dropped unsent, as if it had never come.
        if (!claim(command)) return Next::Continue;
        return std::visit(
            [this](auto& cmd) -> Next {
                using T = std::decay_t<decltype(cmd)>;
                if constexpr (std::is_same_v<T, WriteCommand>) {
                    return write(cmd);
                } else if constexpr (std::is_same_v<T, ReadFeatureCommand>) {
                    return read_feature(cmd);
                } else if constexpr (std::is_same_v<T, NovaFrameCommand>) {
                    return nova_block(cmd);
                } else if constexpr (std::is_same_v<T, PacedFrameCommand>) {
                    return paced_frame(cmd);
                } else if constexpr (std::is_same_v<T, StopStreamCommand>) {
                    cmd.reply.send(check_stop_stream(c_.state));
                    return Next::Continue;
                } else {
                    return Next::End;
                }
            },
            command);
    }

    Next write(WriteCommand& cmd) {
        HidStatus status;
        const Next next = send_report(cmd.report_id, cmd.feature, cmd.data, status);
        cmd.reply.send(std::move(status));
        return next;
    }

    // One report as a lone write carries it out: the declared report and the rules first (a
    // refusal sends nothing and changes nothing), then the device. A failed write ends the
    // session; software lighting that was on before the report counts as still on, so that the
    // release report goes out.
    Next send_report(std::uint8_t report_id, bool feature, std::span<const std::uint8_t> data, HidStatus& status) {
        const bool live_at_start = c_.state.live_mode;
        HidResult<Report> report = std::unexpected(HidError::InvalidReport);
        if (feature) {
            report = check_feature_write(c_.state, c_.collection, report_id, data);
        } else if (const auto declared = report_length(c_.collection, ReportKind::Output, report_id);
                   declared && *declared == data.size()) {
            report = rules_.check_output(c_.state, report_id, data, live_at_start);
        }
        if (!report) {
            status = std::unexpected(report.error());
            return Next::Refused;
        }
        bool sent = false;
        if (feature) {
            sent = c_.device->send_feature_report(*report) >= 0;
        } else {
            const int written = c_.device->write(*report);
            sent = written >= 0 && static_cast<std::size_t>(written) == report->size();
        }
        if (!sent) {
            c_.state.live_mode = c_.state.live_mode || live_at_start;
            status = std::unexpected(HidError::Io);
            return Next::End;
        }
        last_output_at_ = clock_.now();
        status = {};
        return Next::Continue;
    }

    // The reports of one frame and the waits after them. Each report meets exactly what it
    // would meet alone: the keyboard's answers that a lone write's turn would have observed
    // before it are observed first, a refusal answers its code and leaves the session running
    // with the rest of the frame unsent, a device failure ends the session. A request of the
    // frame is answered before the report after it is judged, and with `echo` each report waits
    // for its echo: the frame does not outrun the keyboard's answers, however short its waits.
    // A close, and a caller that gave up, are looked at before every report (a close also during
    // every wait); the frame as a whole is bounded in time, and past the bound the session ends.
    Next paced_frame(PacedFrameCommand& cmd) {
        const auto start = clock_.now();
        const auto past_bound = [&] { return clock_.now() - start > kPacedFrameLimit; };
        const auto stop = [&](HidError error) {
            cmd.reply.send(std::unexpected(error));
            return Next::End;
        };
        const auto stopped = [&](Waited waited) {
            switch (waited) {
                case Waited::Failed: return stop(HidError::Io);
                case Waited::Closing: return stop(HidError::PlaybackInterrupted);
                case Waited::PastBound: return stop(HidError::FrameDeadline);
                case Waited::Done: break;
            }
            return Next::Continue;
        };
        // A request of this frame whose answer the rules still wait for; one left by an earlier
        // command is no concern of the frame.
        const Bytes* request = nullptr;
        for (const auto& report : cmd.reports) {
            if (&report != &cmd.reports.front()) {
                const auto answered = [&] { return request == nullptr || !rules_.awaits_answer(c_.state, *request); };
                if (const Next next = stopped(read_until(start, answered, ignore_input)); next != Next::Continue) {
                    return next;
                }
            }
            if (closing()) return stop(HidError::PlaybackInterrupted);
            // Its caller no longer waits: nothing more of the frame goes out, and the session
            // ends, since the keyboard was left part way through it.
            if (cmd.reply.abandoned()) return stop(HidError::WriteTimeout);
            if (past_bound()) return stop(HidError::FrameDeadline);
            HidStatus status;
            const Next next = send_report(cmd.report_id, cmd.feature, report.data, status);
            if (next != Next::Continue) {
                cmd.reply.send(std::move(status));
                return next;
            }
            request = rules_.awaits_answer(c_.state, report.data) ? &report.data : nullptr;
            if (cmd.echo > 0) {
                const auto echo = std::span(report.data).first(std::min<std::size_t>(cmd.echo, report.data.size()));
                if (const Next next = stopped(await_echo(start, cmd.report_id, echo)); next != Next::Continue) {
                    return next;
                }
            }
            if (past_bound()) return stop(HidError::FrameDeadline);
            if (!pause(std::chrono::milliseconds(report.wait_ms))) return stop(HidError::Io);
        }
        // The last report's wait is part of the frame too: a frame past its bound there is
        // no more on time than one past it before a report.
        if (past_bound()) return stop(HidError::FrameDeadline);
        cmd.reply.send({});
        return Next::Continue;
    }

    // How a wait inside a paced frame ended.
    enum class Waited { Done, Closing, PastBound, Failed };

    // Reads and observes input until `done` holds, polling at kAnswerPollGap, within the bound of
    // the frame that began at `start`. What is already there is always read first.
    template <typename Done, typename Seen>
    Waited read_until(Clock::TimePoint start, Done&& done, Seen&& seen) {
        for (;;) {
            if (!drain_input(seen)) return Waited::Failed;
            if (done()) return Waited::Done;
            if (closing()) return Waited::Closing;
            if (clock_.now() - start > kPacedFrameLimit) return Waited::PastBound;
            clock_.sleep_for(kAnswerPollGap);
        }
    }

    // Reads and observes input until an accepted report of `report_id` that begins with `echo`.
    Waited await_echo(Clock::TimePoint start, std::uint8_t report_id, std::span<const std::uint8_t> echo) {
        bool echoed = false;
        const auto echo_of = [&](const AcceptedInput& input) {
            echoed = echoed || (input.report_id == report_id && input.body.size() >= echo.size() &&
                                std::ranges::equal(input.body.first(echo.size()), echo));
        };
        return read_until(start, [&] { return echoed; }, echo_of);
    }

    // A report's wait, in slices, reading input after each; it ends early once a close has begun
    // (the frame then sees it). Measured against its end, so that slicing adds nothing to the wait
    // itself; bounded by count too, for a clock that does not move while it sleeps. False on a
    // read error.
    bool pause(Clock::Duration wait) {
        const auto until = clock_.now() + wait;
        for (auto slices = wait / kWaitSlice + 1; slices > 0 && !closing(); --slices) {
            const auto left = until - clock_.now();
            if (left <= Clock::Duration::zero()) break;
            clock_.sleep_for(std::min<Clock::Duration>(left, kWaitSlice));
            if (!drain_input(ignore_input)) return false;
        }
        return true;
    }

    Next read_feature(ReadFeatureCommand& cmd) {
        const auto declared = report_length(c_.collection, ReportKind::Feature, cmd.report_id);
        if (!rules_.feature_readable(cmd.report_id) || !declared) {
            cmd.reply.send(std::unexpected(HidError::CommandNotAllowed));
            return Next::Refused;
        }
        Bytes buffer(*declared + 1, 0);
        buffer[0] = cmd.report_id;
        const int read = c_.device->get_feature_report(buffer);
        if (read < 1 || static_cast<std::size_t>(read) > buffer.size()) {
            cmd.reply.send(std::unexpected(HidError::Io));
            return Next::End;
        }
        buffer.resize(static_cast<std::size_t>(read));
        rules_.observe_feature(c_.state, cmd.report_id, buffer);
        cmd.reply.send(std::move(buffer));
        return Next::Continue;
    }

    Next nova_block(NovaFrameCommand& cmd) {
        if (!check_nova_block(c_.state, cmd.data)) {
            cmd.reply.send(std::unexpected(HidError::CommandNotAllowed));
            return Next::Refused;
        }
        const auto reports = split_report_chunks(cmd.data, 64);
        const auto start = clock_.now();
        const auto past_deadline = [&] { return clock_.now() - start > kNovaBlockLimit; };
        const auto stop = [&](HidError error) {
            cmd.reply.send(std::unexpected(error));
            return Next::End;
        };
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (past_deadline()) return stop(HidError::FrameDeadline);
            if (closing() || cmd.reply.abandoned()) return stop(HidError::PlaybackInterrupted);
            const auto body = std::span(reports[i]).subspan(1);
            auto report = check_feature_write(c_.state, c_.collection, 0, body);
            if (!report) return stop(report.error());
            if (c_.device->send_feature_report(*report) < 0) return stop(HidError::Io);
            if (past_deadline()) return stop(HidError::FrameDeadline);
            if (i + 1 < reports.size()) clock_.sleep_for(kNovaReportGap);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start);
        // Every deadline check passed, so the block took at most 100 ms as far as
        // the caller is concerned, whatever the last instant adds.
        const auto millis = static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed.count(), 0, 100));
        last_output_at_ = clock_.now();
        cmd.reply.send(millis);
        return Next::Continue;
    }

    // What one read of the input report found.
    enum class Read { Nothing, Report, Failed };

    static void ignore_input(const AcceptedInput&) {}

    // One non-blocking read. An accepted report is observed by the rules, shown to `seen` and
    // emitted; anything else read is dropped.
    template <typename Seen>
    Read read_input(Seen&& seen) {
        if (input_length_ == 0) return Read::Nothing;
        // One buffer for every read: the idle poll runs every couple of milliseconds.
        auto& buffer = input_buffer_;
        const int read = c_.device->read_timeout(buffer, 0);
        if (read < 0) return Read::Failed;
        if (read == 0) return Read::Nothing;
        const auto accepted = filter_input_report(
            c_.collection, std::span(buffer).first(std::min(buffer.size(), static_cast<std::size_t>(read))));
        if (!accepted) return Read::Report;
        rules_.observe_input(c_.state, accepted->body);
        seen(*accepted);
        emit({c_.session, accepted->report_id, Bytes(accepted->body.begin(), accepted->body.end()), false, {}});
        return Read::Report;
    }

    // Every input report already there, kInputDrainLimit at most. False on a read error.
    template <typename Seen>
    bool drain_input(Seen&& seen) {
        for (std::size_t n = 0; n < kInputDrainLimit; ++n) {
            const Read read = read_input(seen);
            if (read == Read::Failed) return false;
            if (read == Read::Nothing) break;
        }
        return true;
    }

    void emit(const HidInputEvent& event) noexcept {
        try {
            if (c_.events) c_.events->emit_to_main("hid-input", serialize_hid_input(event));
        } catch (...) {
            // A failed emit is ignored; the session goes on.
        }
    }

    void end_sequence() noexcept {
        if (c_.state.live_mode) {
            try {
                for (const auto& release : rules_.release(c_.state, c_.collection)) {
                    if (release.wait_before.count() > 0) clock_.sleep_for(release.wait_before);
                    if (release.feature) {
                        (void)c_.device->send_feature_report(release.bytes);
                    } else {
                        (void)c_.device->write(release.bytes);
                    }
                }
            } catch (...) {
                // A failed release is not retried; the last event still goes out.
            }
        }
        emit({c_.session, 0, {}, true, final_error_});
        // Queued commands are discarded (their callers learn of it at once), then
        // the device is closed last.
        { CommandReceiver discard = std::move(c_.commands); }
        try {
            c_.device.reset();
        } catch (...) {
        }
    }

    SessionContext& c_;
    const FamilyRules& rules_;
    const Clock& clock_;
    Clock::TimePoint last_output_at_;
    std::size_t input_length_;
    Bytes input_buffer_;
    std::optional<HidError> final_error_;
};

}  // namespace

std::string serialize_hid_input(const HidInputEvent& event) {
    nlohmann::ordered_json json;
    json["session"] = event.session;
    json["reportId"] = event.report_id;
    json["data"] = event.data;
    json["disconnected"] = event.disconnected;
    json["error"] = event.error ? nlohmann::ordered_json(to_string(*event.error)) : nlohmann::ordered_json(nullptr);
    return json.dump();
}

std::optional<AcceptedInput> filter_input_report(const HidCollection& collection,
                                                 std::span<const std::uint8_t> read) {
    const std::size_t n = read.size();
    if (n == 0) return std::nullopt;
    if (const auto unnumbered = report_length(collection, ReportKind::Input, 0)) {
        if (n == *unnumbered) return AcceptedInput{0, read};
        if (n == *unnumbered + 1 && read[0] == 0) return AcceptedInput{0, read.subspan(1)};
    }
    const std::uint8_t report_id = read[0];
    const auto declared = report_length(collection, ReportKind::Input, report_id);
    if (!declared || *declared != n - 1) return std::nullopt;
    return AcceptedInput{report_id, read.subspan(1)};
}

void session_io_loop(SessionContext context) noexcept {
    try {
        SessionLoop loop(context);
        loop.run();
    } catch (...) {
        // Only the loop's own construction can land here (allocation); the device
        // is closed when the context goes.
    }
}

}  // namespace corvessa
