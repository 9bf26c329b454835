#include "states/state_rewrite.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "states/checksum.h"

namespace vivedezov {
namespace {

// The new file as the packer writes it.
class ReplacementSink final : public containers::PackedSink {
 public:
  explicit ReplacementSink(RandomAccessFile& file) : file_(file) {}
  bool Append(std::span<const std::byte> bytes) override {
    if (!file_.WriteAt(end_, bytes)) return false;
    end_ += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  bool WriteAt(std::int64_t offset, std::span<const std::byte> bytes) override { return file_.WriteAt(offset, bytes); }
  std::string LastError() const override { return file_.LastError(); }

 private:
  RandomAccessFile& file_;
  std::int64_t end_ = 0;
};

// Plain pieces from the unpacking thread to the packing one. A few pieces
// at most wait in it, so memory stays small whichever side is slower.
class PieceQueue {
 public:
  // Plain bytes, a zstd frame passed, or the end with why it came early.
  struct Item {
    std::vector<std::byte> bytes;
    std::optional<containers::ZstdFrame> frame;
    bool last = false;
    std::optional<StateProblem> problem;
  };

  // Waits while the queue is full. False once the taker has stopped.
  bool Put(Item item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return items_.size() < kCapacity || stopped_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }

  Item Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty(); });
    Item item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }

  // The taker gives up: a waiting or later Put returns false at once.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kCapacity = 8;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  bool stopped_ = false;
};

// Thrown from the unpacking sink to end the unpacking early once the packing
// side has stopped; it never leaves this file.
struct PackingStopped {};

// A failed or damaging step is a failure with its reason, which says what
// became of the file.
StateProblem FromRewrite(const RewriteFailure& failure) {
  if (failure.kind == RewriteFailure::Kind::Changed) return ChangedElsewhere();
  return {StateProblemKind::Failed, failure.reason};
}

}  // namespace

StateProblem ChangedElsewhere() {
  return {StateProblemKind::Changed,
          "another program changed it while it was being edited; it was left as that program wrote it"};
}

StateRewrite::StateRewrite(std::unique_ptr<FileRewrite> rewrite, containers::Layout layout, FileVersion version)
    : rewrite_(std::move(rewrite)), layout_(std::move(layout)), version_(version) {}

StateRewrite::~StateRewrite() = default;

std::unique_ptr<StateRewrite> StateRewrite::Begin(const std::string& path, StateProblem& problem,
                                                  const FileVersion* expected) {
  std::string why;
  auto rewrite = FileRewrite::Begin(path, why);
  if (!rewrite) {
    problem = {StateProblemKind::Failed, why};
    return nullptr;
  }
  RandomAccessFile& original = rewrite->Original();
  const FileStamp stamp = rewrite->StampAtBegin();
  const auto checksum = ChecksumOfFile(original, stamp.identity.size);
  if (!checksum) {
    problem = {StateProblemKind::Failed, "cannot be read: " + original.LastError()};
    return nullptr;
  }
  const FileVersion version{stamp, *checksum};
  if (expected != nullptr && !(*expected == version)) {
    problem = ChangedElsewhere();
    return nullptr;
  }
  auto recognised = containers::Recognise(original, stamp.identity.size);
  if (auto* found = std::get_if<StateProblem>(&recognised)) {
    problem = std::move(*found);
    return nullptr;
  }
  return std::unique_ptr<StateRewrite>(
      new StateRewrite(std::move(rewrite), std::get<containers::Layout>(std::move(recognised)), version));
}

std::optional<std::int64_t> StateRewrite::PlainSizeFromHeader() const {
  if (layout_.plainSize >= 0) return layout_.plainSize;
  return std::nullopt;
}

std::optional<StateProblem> StateRewrite::Write(const PlainPatch& patch) {
  RandomAccessFile& original = rewrite_->Original();
  const std::int64_t fileSize = version_.stamp.identity.size;
  ReplacementSink sink(rewrite_->Replacement());
  StateProblem started;
  const auto packer = containers::Packer::Start(layout_, sink, &original, started);
  if (!packer) return started;

  // Unpacking runs on a thread of its own and hands its pieces over; the
  // patch and the packing run here. However this side ends, even by an
  // exception from the patch, the other is stopped and waited for.
  PieceQueue queue;
  struct Joined {
    PieceQueue& queue;
    std::thread thread;
    ~Joined() {
      queue.Stop();
      if (thread.joinable()) thread.join();
    }
  } unpacking{queue, std::thread([&] {
    std::optional<StateProblem> problem;
    try {
      problem = containers::Unpack(
          layout_, original, fileSize,
          [&](std::span<const std::byte> bytes) {
            if (!queue.Put({std::vector<std::byte>(bytes.begin(), bytes.end()), std::nullopt, false, std::nullopt})) {
              throw PackingStopped{};
            }
          },
          kLargestFileSize,
          [&](const containers::ZstdFrame& frame) {
            if (!queue.Put({{}, frame, false, std::nullopt})) throw PackingStopped{};
          });
    } catch (const PackingStopped&) {
      return;
    } catch (const std::bad_alloc&) {
      problem = StateProblem{StateProblemKind::Failed, "not enough memory for unpacking it"};
    }
    (void)queue.Put({{}, std::nullopt, true, std::move(problem)});
  })};

  plainSize_ = 0;
  std::optional<StateProblem> problem;
  try {
    for (;;) {
      PieceQueue::Item item = queue.Take();
      if (item.last) {
        problem = item.problem ? std::move(item.problem) : packer->Finish();
        break;
      }
      if (item.frame) {
        if ((problem = packer->Frame(*item.frame))) break;
        continue;
      }
      const std::span<std::byte> piece(item.bytes);
      if ((problem = patch(plainSize_, piece))) break;
      plainSize_ += static_cast<std::int64_t>(piece.size());
      if ((problem = packer->Add(piece))) break;
    }
  } catch (const std::bad_alloc&) {
    problem = StateProblem{StateProblemKind::Failed, "not enough memory for packing it"};
  }
  queue.Stop();
  unpacking.thread.join();
  // A stream that another program rewrote while it was read may look damaged:
  // say what really happened.
  if (problem && problem->kind != StateProblemKind::Changed && !StillAsRead()) return ChangedElsewhere();
  return problem;
}

bool StateRewrite::StillAsRead() {
  RandomAccessFile& original = rewrite_->Original();
  const auto stamp = original.Stamp();
  if (!stamp || !(*stamp == version_.stamp)) return false;
  const auto checksum = ChecksumOfFile(original, version_.stamp.identity.size);
  return checksum && *checksum == version_.checksum;
}

std::optional<StateProblem> StateRewrite::Commit() {
  if (!StillAsRead()) return ChangedElsewhere();
  if (auto failure = rewrite_->Commit(version_.stamp)) return FromRewrite(*failure);
  return std::nullopt;
}

}  // namespace vivedezov
