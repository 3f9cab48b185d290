// Finding files by a word or a phrase, in their names or their words, under one granted folder or all of
// them. The computer's own index is asked first, folder by folder, and the files it leaves out by their names
// where it covers a folder are looked at as a look would; only when that finds nothing the path guard still
// accepts does the act look through the folders itself (and, when it finds something, through those the
// index does not cover), breadth first, within fixed limits of entries, time and file size, never opening a
// file that is kept only in the cloud. A name matches wherever the query stands in it, letter case aside,
// whether the index or the look found it. Whatever is found is checked again by the path guard before it is
// answered.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace computer::files {

// The refusals; {} in `kFindUnderAFolder` is the path in `~/` form. `kNothingGranted` is framed
// `not_granted`.
inline constexpr std::string_view kNoQuery = "No query given \u2014 a word or a phrase to find files by.";
inline constexpr std::string_view kFindUnderAFolder =
    "{} is a file \u2014 Find looks under a folder; Read the file instead.";
inline constexpr std::string_view kNothingGranted =
    "Nothing was searched: no folder is granted. Ask them to add one in wenlox's Settings (This computer).";

// The receipt: the number of items, the query, where, how, the cap and the extra sentences.
inline constexpr std::string_view kFound = "Found {} for \"{}\" under {}, {}{}.{}";
inline constexpr std::string_view kFoundNothing = "Found nothing for \"{}\" under {}, {}.{}";
inline constexpr std::string_view kEveryGrantedFolder = "the folders they granted";
inline constexpr std::string_view kByIndex = "by the computer's own index";
// {} is the number of files the index leaves out by their names, looked at instead, then "s" for more than
// one.
inline constexpr std::string_view kByIndexAndLeftOut =
    "by the computer's own index, then by looking at {} file{} it leaves out by name";
// {} is the number of entries looked at.
inline constexpr std::string_view kByLooking =
    "by the computer's own index, then by looking through {} files";
inline constexpr std::string_view kFirstOnly =
    " \u2014 the first 50; a narrower folder or query finds the rest";
inline constexpr std::string_view kNotEverything =
    " Not everything was looked at \u2014 List a narrower folder and Find under it.";
inline constexpr std::string_view kOneInTheCloud = " 1 file kept only in the cloud was not opened.";
// {} is how many.
inline constexpr std::string_view kSomeInTheCloud = " {} files kept only in the cloud were not opened.";

// The paths the index gives per folder; the hits after which the search stops; the items an answer lists.
inline constexpr std::size_t kIndexLines = 100;
inline constexpr std::size_t kMostHits = 50;
inline constexpr std::size_t kMostFound = 50;
// The index may take this long for all the folders together; a folder it has not answered for by then counts
// as not indexed.
inline constexpr std::chrono::seconds kIndexTime{10};
// The limits of looking through the folders.
inline constexpr std::size_t kMostLookedAt = 20'000;
inline constexpr std::chrono::seconds kLookingTime{8};
// Only files this large are searched for words, read in a first part that rules out what is no text.
inline constexpr std::uint64_t kMostSearched = 2'097'152;
inline constexpr std::size_t kFirstPart = 8'192;

// The answer to finding `query` under `path` (an act's text; empty: every granted folder), by names only
// when `by` is "name", else by names and words; or the refusal. The time spent asking the index and looking
// through the folders is read from `clock`.
std::expected<base::Json, std::string> find(const std::vector<std::string>& folders, std::string_view path,
                                            std::string_view query, std::string_view by,
                                            base::Clock& clock = base::system_clock());

}  // namespace computer::files
