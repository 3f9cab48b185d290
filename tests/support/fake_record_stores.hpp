// The Mac's three record stores as a test sets them: the permission each answers, and what the system's
// question does when it is asked, answered at once (the member's answer written first) or kept open for the
// test to answer late, twice or never. Install them with `Faked`.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "mac/contact_store.hpp"
#include "mac/event_store.hpp"
#include "mac/photo_library.hpp"

namespace test_support {

// The member's answer to the system's question: the permission number it leaves, or nothing while the
// question stays open and its completion waits in `pending`.
template <class Done>
struct Question {
    std::optional<int> answer;
    std::vector<Done> pending;
    int asked = 0;
};

struct FakeEventStore final : mac::EventStore {
    std::array<int, 2> statuses{0, 0};  // events, reminders
    Question<std::function<void(bool)>> question;

    int status(Entity entity) override { return statuses[static_cast<std::size_t>(entity)]; }
    void request(Entity entity, std::function<void(bool)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        statuses[static_cast<std::size_t>(entity)] = *question.answer;
        done(*question.answer == 3);
    }
};

struct FakeContactStore final : mac::ContactStore {
    int now = 0;
    Question<std::function<void(bool)>> question;

    int status() override { return now; }
    void request(std::function<void(bool)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        now = *question.answer;
        done(now == 3);
    }
};

struct FakePhotoLibrary final : mac::PhotoLibrary {
    int now = 0;
    Question<std::function<void(int)>> question;

    int status() override { return now; }
    void request(std::function<void(int)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        now = *question.answer;
        done(now);
    }
};

}  // namespace test_support
