// A seeded synthetic mailbox for the store's benchmark and its oracle test: heavy-tailed
// threads with the user's replies and drafts inside, interleaved in time with date ties, the
// folder and label mix of a real mailbox and Zipf-distributed words with Lithuanian letters.
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::synth {

// Part of the benchmark's cache key: bump it whenever the output changes.
inline constexpr int kGeneratorVersion = 2;
// In about 1% of bodies.
inline constexpr std::string_view kRareWord = "kvorumas";
// The vocabulary's most frequent word: in nearly every message.
std::string common_word();

struct Shape {
    std::int64_t messages = 0;
    // Share of messages that take the date of the message before them.
    double tie_rate = 0.02;
    std::string id_prefix;
};

struct ProjectAssignment {
    std::string thread_id;
    std::int64_t project_id = 0;
    bool manual = false;
};

class Mailbox {
public:
    Mailbox(std::uint64_t seed, Shape shape);

    std::int64_t size() const { return static_cast<std::int64_t>(slots_.size()); }
    // The n-th message, oldest first; built on demand, the same for the same seed.
    records::MessageView message(std::int64_t n) const;
    std::int64_t snooze_until(std::int64_t n) const;
    // One thread in ten, project ids 0..20 (0 means none).
    const std::vector<ProjectAssignment>& projects() const { return projects_; }

private:
    struct Slot {
        std::int64_t thread = 0;
        std::int64_t index = 0; // position inside the thread
        std::int64_t date = 0;
    };
    struct ThreadTraits {
        bool snoozed = false;
        std::optional<std::string> category;
    };

    std::string thread_name(std::int64_t thread) const;

    std::uint64_t seed_;
    Shape shape_;
    std::vector<Slot> slots_;
    std::vector<ThreadTraits> threads_;
    std::vector<ProjectAssignment> projects_;
};

// Writes the rows in bulk, outside the store's upsert, so category and snooze come with each
// row; then 20 projects, the thread assignments and a few scheduled items.
Status fill(db::Db& db, const Mailbox& mailbox);

} // namespace brindlet::synth
