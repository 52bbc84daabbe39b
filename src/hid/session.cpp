#include "hid/session.h"

#include <pthread.h>

#include <future>
#include <system_error>

#include "hid-descriptor/device_id.h"
#include "hid/listing.h"
#include "hid-profiles/device_profile.h"
#include "hid-profiles/identity_probe.h"
#include "hid/session_io_loop.h"

namespace corvessa {
namespace {

// Process-wide: ids start at 1, grow by one per successful open, never repeat.
std::atomic<std::uint64_t> session_counter{1};

template <typename T>
HidResult<T> await_reply(ReplyReceiver<HidResult<T>>& receiver) {
    auto reply = receiver.wait(kReplyTimeout, kClaimedReplyGrace);
    if (!reply) return std::unexpected(HidError::WriteTimeout);
    return std::move(*reply);
}

// Looks the session up, offers the command without waiting, then waits for its
// reply outside the lock.
template <typename T, typename MakeCommand>
HidResult<T> send_session_command(HidState& state, std::uint64_t session, MakeCommand make_command) {
    auto [sender, receiver] = make_reply_slot<HidResult<T>>();
    {
        auto guard = state.session_slot->lock();
        if (guard.poisoned()) return std::unexpected(HidError::Io);
        auto& open = guard.session();
        if (!open || open->id != session) return std::unexpected(HidError::StaleSession);
        if (open->commands.try_push(make_command(std::move(sender))) != PushResult::Queued) {
            return std::unexpected(HidError::QueueUnavailable);
        }
    }
    return await_reply(receiver);
}

// The I/O thread waits for this before its first turn, so that the session id is
// taken (and `closing` cleared) only once the thread is known to run.
struct StartGate {
    std::promise<std::uint64_t> id;
};

}  // namespace

HidResult<std::uint64_t> open_session(HidState& state, const SessionEnvironment& environment,
                                      std::string_view device_id_text) {
    auto guard = state.session_slot->lock();
    if (guard.poisoned()) return std::unexpected(HidError::Io);
    if (guard.session()) return std::unexpected(HidError::Busy);

    auto interfaces = environment.backend->enumerate();
    if (!interfaces) return std::unexpected(HidError::Io);
    const HidInterfaceInfo* chosen = nullptr;
    DeviceProfile profile = DeviceProfile::Unsupported;
    for (const auto& info : *interfaces) {
        profile = classify_device(info);
        if (profile != DeviceProfile::Unsupported && device_id(info) == device_id_text) {
            chosen = &info;
            break;
        }
    }
    if (chosen == nullptr) return std::unexpected(HidError::DeviceUnavailable);

    std::unique_ptr<HidDevice> device = environment.backend->open(*chosen);
    if (!device) return std::unexpected(HidError::Io);
    auto collection = read_device_descriptor(*device, *chosen, profile);
    if (!collection) return std::unexpected(collection.error());

    ProtocolState protocol = initial_protocol_state(profile, chosen->product_id);
    if (auto probed = probe_protocol(protocol, *device, *chosen, *environment.clock); !probed) {
        return std::unexpected(probed.error());
    }

    auto [sender, receiver] = make_bounded_queue<SessionCommand>(kCommandQueueCapacity);
    auto gate = std::make_shared<StartGate>();
    auto context = std::make_shared<SessionContext>(SessionContext{
        std::move(receiver), environment.events, state.closing, 0, std::move(device), std::move(*collection),
        std::move(protocol), environment.clock});

    std::thread thread;
    try {
        thread = environment.start_thread([context, started = gate->id.get_future().share()] {
            try {
                context->session = started.get();
            } catch (...) {
                return;  // the open was abandoned; the device closes with the context
            }
            session_io_loop(std::move(*context));
        });
    } catch (const std::system_error&) {
        // Nothing was taken: the device closes with the context, the lock stays sound.
        return std::unexpected(HidError::Io);
    }

    const std::uint64_t id = session_counter.fetch_add(1);
    state.closing->store(false);
    gate->id.set_value(id);
    guard.session().emplace(std::move(sender), std::move(thread), id);
    return id;
}

HidStatus queue_write(HidState& state, std::uint64_t session, std::uint8_t report_id, bool feature, Bytes data) {
    return send_session_command<void>(state, session, [&](ReplySender<HidStatus> reply) {
        return SessionCommand(WriteCommand{report_id, feature, std::move(data), std::move(reply)});
    });
}

HidStatus queue_paced_frame(HidState& state, std::uint64_t session, std::uint8_t report_id, bool feature,
                            std::vector<PacedReport> reports, std::uint8_t echo) {
    return send_session_command<void>(state, session, [&](ReplySender<HidStatus> reply) {
        return SessionCommand(PacedFrameCommand{report_id, feature, std::move(reports), std::move(reply), echo});
    });
}

HidResult<std::uint32_t> queue_nova_frame(HidState& state, std::uint64_t session, Bytes data) {
    return send_session_command<std::uint32_t>(state, session, [&](ReplySender<HidResult<std::uint32_t>> reply) {
        return SessionCommand(NovaFrameCommand{std::move(data), std::move(reply)});
    });
}

HidResult<Bytes> queue_read_feature(HidState& state, std::uint64_t session, std::uint8_t report_id) {
    return send_session_command<Bytes>(state, session, [&](ReplySender<HidResult<Bytes>> reply) {
        return SessionCommand(ReadFeatureCommand{report_id, std::move(reply)});
    });
}

HidStatus queue_stop_stream(HidState& state, std::uint64_t session) {
    return send_session_command<void>(state, session, [&](ReplySender<HidStatus> reply) {
        return SessionCommand(StopStreamCommand{std::move(reply)});
    });
}

HidStatus close_session(SessionSlot& slot, std::uint64_t session) {
    auto guard = slot.lock();
    if (guard.poisoned()) return std::unexpected(HidError::Io);
    auto& open = guard.session();
    if (!open) return {};
    if (open->id != session) return std::unexpected(HidError::StaleSession);
    OpenSession taken = std::move(*open);
    open.reset();
    // From here the thread takes nothing more from the queue: what waits there is discarded
    // unsent (its callers answered at once), a frame under way sends no further report, and
    // the release goes out. So the close waits for at most the transfer in progress, one slice
    // of a frame's wait and the release, never for the queue.
    taken.commands.close();
    // Held until the thread has sent its release report and closed its device, so
    // that the next open never meets the old session's device.
    if (taken.io_thread.joinable()) taken.io_thread.join();
    return {};
}

HidStatus close_session_blocking(HidState& state, std::uint64_t session) {
    return close_session(*state.session_slot, session);
}

HidStatus close_open_session(HidState& state) {
    std::uint64_t id = 0;
    {
        auto guard = state.session_slot->lock();
        if (guard.poisoned()) return std::unexpected(HidError::Io);
        if (!guard.session()) return {};
        id = guard.session()->id;
    }
    const auto closed = close_session(*state.session_slot, id);
    // Another open took its place in the meantime: that one is somebody's.
    if (!closed && closed.error() == HidError::StaleSession) return {};
    return closed;
}

std::future<HidStatus> begin_closing_open_session(HidState state, OwnedThreads& owner) {
    auto done = std::make_shared<std::promise<HidStatus>>();
    auto closed = done->get_future();
    try {
        owner.start([state, done]() mutable {
            pthread_setname_np(pthread_self(), kSessionCloseThreadName);
            done->set_value(close_open_session(state));
        });
    } catch (const std::system_error&) {
        done->set_value(std::unexpected(HidError::Io));
    }
    return closed;
}

}  // namespace corvessa
