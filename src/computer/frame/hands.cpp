#include "computer/frame/hands.hpp"

#include <algorithm>
#include <ranges>

#include "base/text.hpp"

namespace computer::frame {

namespace {

bool has(const std::vector<std::int64_t>& pids, std::int64_t pid) {
    return std::ranges::find(pids, pid) != pids.end();
}

void add(std::vector<std::int64_t>& pids, std::int64_t pid) {
    if (!has(pids, pid)) pids.push_back(pid);
}

void drop(std::vector<std::int64_t>& pids, std::int64_t pid) {
    std::erase(pids, pid);
}

}  // namespace

std::string who(std::string_view name) {
    std::string spaced = base::text::single_spaced(base::text::lossy(name));
    if (spaced.empty()) return std::string(kYourAgent);
    if (base::text::count(spaced) <= kNameMost) return spaced;
    std::string cut(base::text::trim_end(base::text::cut(spaced, kNameMost - 1)));
    return cut + "\u2026";
}

Turn* Hands::find(std::string_view nonce) {
    const auto found = turns.find(nonce);
    return found == turns.end() ? nullptr : &found->second;
}

bool Hands::arrive(std::string_view nonce, std::string_view name, std::int64_t pid) {
    if (std::ranges::find(ended, nonce) != ended.end()) return false;
    ++count;
    const bool in_hand = front && front->pid == pid && front->member && !front->continued;
    auto found = turns.find(nonce);
    if (found == turns.end()) found = turns.emplace(std::string(nonce), Turn{}).first;
    Turn& turn = found->second;
    turn.pid = pid;
    turn.name = who(name);
    ++turn.holds;
    turn.seq = count;
    if (in_hand) add(turn.paused, pid);
    return true;
}

void Hands::leave(std::string_view nonce, base::Instant now) {
    const auto found = turns.find(nonce);
    if (found == turns.end()) return;
    Turn& turn = found->second;
    turn.left = now;
    const std::uint64_t before = turn.holds;
    if (turn.holds > 0) --turn.holds;
    // Forgetting a turn that is over is no stop: it is not remembered among the ended ones.
    if (before <= 1 && turn.gone) turns.erase(found);
}

void Hands::fronted(std::int64_t pid, base::Instant now) {
    if (front && front->pid == pid) return;
    const bool member = !ours || now - *ours > kOursFor;
    front = Front{.pid = pid, .member = member, .continued = false};
    if (!member) return;
    for (auto& [_, turn] : turns) {
        if (turn.pid == pid) add(turn.paused, pid);
    }
}

void Hands::note_front(std::int64_t pid, bool active, base::Instant now) {
    if (active) {
        fronted(pid, now);
    } else if (front && front->pid == pid) {
        // The app the member had in front is no longer active: whatever they did there is over.
        front.reset();
    }
}

void Hands::live(const std::vector<std::string>& nonces, base::Instant now) {
    live_at = now;
    for (auto it = turns.begin(); it != turns.end();) {
        Turn& turn = it->second;
        turn.gone = std::ranges::find(nonces, it->first) == nonces.end();
        if (turn.gone && turn.holds == 0)
            it = turns.erase(it);
        else
            ++it;
    }
}

bool Hands::stop(std::string_view nonce) {
    const auto found = turns.find(nonce);
    if (found == turns.end()) return false;
    ended.push_back(found->first);
    turns.erase(found);
    while (ended.size() > kEndedKept)
        ended.pop_front();
    return true;
}

void Hands::go(std::string_view nonce) {
    Turn* turn = find(nonce);
    if (!turn) return;
    drop(turn->paused, turn->pid);
    drop(turn->refused, turn->pid);
    if (front && front->pid == turn->pid) front->continued = true;
}

std::vector<Shown> Hands::shown() const {
    std::map<std::int64_t, const decltype(turns)::value_type*> latest;
    for (const auto& entry : turns) {
        auto& kept = latest[entry.second.pid];
        if (!kept || entry.second.seq > kept->second.seq) kept = &entry;
    }
    std::vector<Shown> frames;
    frames.reserve(latest.size());
    for (const auto& [pid, entry] : latest) {
        const auto& [nonce, turn] = *entry;
        frames.push_back({.nonce = nonce, .name = turn.name, .pid = pid, .paused = has(turn.paused, pid)});
    }
    std::ranges::sort(frames, {}, &Shown::nonce);
    return frames;
}

void Hands::sweep(base::Instant now) {
    if (live_at && now - *live_at <= kLiveListStale) return;
    std::erase_if(turns, [&](const auto& entry) {
        const Turn& turn = entry.second;
        return turn.holds == 0 && turn.left && now - *turn.left >= kForgetAfter;
    });
}

std::vector<std::int64_t> Hands::in_hand() const {
    std::vector<std::int64_t> pids;
    for (const auto& [_, turn] : turns)
        pids.insert(pids.end(), turn.paused.begin(), turn.paused.end());
    std::ranges::sort(pids);
    const auto repeats = std::ranges::unique(pids);
    pids.erase(repeats.begin(), repeats.end());
    return pids;
}

}  // namespace computer::frame
