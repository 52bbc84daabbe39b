#pragma once

// Two small channels between the command callers and a session's I/O thread: a
// bounded command queue whose ends notice when the other end is gone, and a
// one-entry reply slot per call, through which the thread and the caller agree on
// whether the command is still wanted.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace corvessa {

template <typename T>
class ReplySender;
template <typename T>
class ReplyReceiver;

namespace detail {

template <typename T>
struct ReplyShared {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_gone = false;
    bool claimed = false;    // the I/O thread has taken the command in hand
    bool abandoned = false;  // the caller has stopped waiting
};

template <typename T>
struct QueueShared {
    explicit QueueShared(std::size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t capacity;
    bool sender_gone = false;
    bool receiver_gone = false;
    // Set under the mutex: from then on nothing more is handed out. Also read without it, by a
    // receiver in the middle of an item that wants to know whether to go on.
    std::atomic<bool> closed{false};
};

}  // namespace detail

// Sending end of a reply slot. Dropping it unsent wakes the receiver at once.
template <typename T>
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<detail::ReplyShared<T>> shared) : shared_(std::move(shared)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { release(); }

    // Takes the command in hand before anything of it is carried out. False when its caller
    // has already given up: the command must then be dropped unsent. Once claimed, the caller
    // waits a little longer for it (`ReplyReceiver::wait`).
    bool claim() {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        if (shared_->abandoned) return false;
        shared_->claimed = true;
        return true;
    }

    // Whether the caller has stopped waiting: a command of several steps sends nothing more.
    bool abandoned() const {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        return shared_->abandoned;
    }

    // Never blocks; a reply whose caller has given up is simply kept until dropped.
    void send(T value) {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            if (!shared_->value) shared_->value = std::move(value);
        }
        shared_->ready.notify_all();
        shared_.reset();
    }

private:
    void release() noexcept {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->sender_gone = true;
        }
        shared_->ready.notify_all();
        shared_.reset();
    }

    std::shared_ptr<detail::ReplyShared<T>> shared_;
};

template <typename T>
class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyShared<T>> shared) : shared_(std::move(shared)) {}

    // The reply, or none when the time ran out or the sender was dropped unanswered. Waits at
    // most `limit`, and `grace` longer for a command that the I/O thread had taken in hand by
    // then. Giving up is decided under the same lock as the claim, so a command is either
    // claimed in time and waited for, or never carried out at all.
    template <typename Rep1, typename Period1, typename Rep2, typename Period2>
    std::optional<T> wait(std::chrono::duration<Rep1, Period1> limit, std::chrono::duration<Rep2, Period2> grace) {
        std::unique_lock lock(shared_->mutex);
        const auto settled = [&] { return shared_->value.has_value() || shared_->sender_gone; };
        if (!shared_->ready.wait_for(lock, limit, settled) && shared_->claimed) {
            shared_->ready.wait_for(lock, grace, settled);
        }
        if (!shared_->value) {
            shared_->abandoned = true;
            return std::nullopt;
        }
        return std::move(shared_->value);
    }

private:
    std::shared_ptr<detail::ReplyShared<T>> shared_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_slot() {
    auto shared = std::make_shared<detail::ReplyShared<T>>();
    return {ReplySender<T>(shared), ReplyReceiver<T>(shared)};
}

enum class PushResult { Queued, Full, ReceiverGone };

template <typename T>
class QueueSender {
public:
    explicit QueueSender(std::shared_ptr<detail::QueueShared<T>> shared) : shared_(std::move(shared)) {}
    QueueSender(QueueSender&&) noexcept = default;
    QueueSender& operator=(QueueSender&&) noexcept = default;
    QueueSender(const QueueSender&) = delete;
    QueueSender& operator=(const QueueSender&) = delete;
    ~QueueSender() {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->sender_gone = true;
        }
        shared_->changed.notify_all();
    }

    // Offers an item without waiting; on failure the item is dropped.
    PushResult try_push(T item) {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->receiver_gone || shared_->closed.load(std::memory_order_relaxed)) {
                return PushResult::ReceiverGone;
            }
            if (shared_->items.size() >= shared_->capacity) return PushResult::Full;
            shared_->items.push_back(std::move(item));
        }
        shared_->changed.notify_all();
        return PushResult::Queued;
    }

    // The receiver hands out nothing more, not even what is queued already (it is discarded
    // with the receiver), and is woken at once.
    void close() {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->closed.store(true, std::memory_order_relaxed);
        }
        shared_->changed.notify_all();
    }

private:
    std::shared_ptr<detail::QueueShared<T>> shared_;
};

struct QueueTimeout {};
struct QueueDisconnected {};

template <typename T>
class QueueReceiver {
public:
    explicit QueueReceiver(std::shared_ptr<detail::QueueShared<T>> shared) : shared_(std::move(shared)) {}
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&&) noexcept = default;
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;
    // Dropping the receiver discards what is still queued (and with it the reply
    // senders, so that their callers learn of it at once).
    ~QueueReceiver() {
        if (!shared_) return;
        std::deque<T> discarded;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_gone = true;
            discarded.swap(shared_->items);
        }
        shared_->changed.notify_all();
    }

    // Wakes as soon as an item arrives; the wait is bounded by the timeout. A closed queue
    // counts as disconnected.
    template <typename Rep, typename Period>
    std::variant<T, QueueTimeout, QueueDisconnected> pop_wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(shared_->mutex);
        const auto& closed = shared_->closed;
        shared_->changed.wait_for(lock, timeout, [&] {
            return !shared_->items.empty() || shared_->sender_gone || closed.load(std::memory_order_relaxed);
        });
        if (closed.load(std::memory_order_relaxed)) return QueueDisconnected{};
        if (!shared_->items.empty()) {
            T item = std::move(shared_->items.front());
            shared_->items.pop_front();
            lock.unlock();
            shared_->changed.notify_all();
            return item;
        }
        if (shared_->sender_gone) return QueueDisconnected{};
        return QueueTimeout{};
    }

    // Whether the sender has closed the queue; cheap enough to ask between the steps of an item.
    bool closed() const noexcept { return shared_ && shared_->closed.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<detail::QueueShared<T>> shared_;
};

template <typename T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity) {
    auto shared = std::make_shared<detail::QueueShared<T>>(capacity);
    return {QueueSender<T>(shared), QueueReceiver<T>(shared)};
}

}  // namespace corvessa
