// What the program must write, as its user sees it: texts written out apart
// from the program itself, so that a changed byte fails the tests and the
// fuzz target. The results of actual runs are InProcessRun and ProgramRun.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace expected {

inline const std::string banner = "Hash Table - String Folding (Practice)\n";
inline const std::string sizePrompt = "Enter an INTEGER SIZE for your hash table (# of buckets): ";
inline const std::string sizeError
    = "The number of buckets must be a whole number from 1 to 1000000.\n";
inline const std::string rangeReport = "Your hash function will create bucket ID's from zero to ";
inline const std::string wordPrompt = "\nEnter a key word to insert: (Ex: a, AA, aAA)";
inline const std::string hashReport = "Your key word hashed to ";
inline const std::string abortReport = "\nAbort - ";
inline const std::string collidesReport = " collides with ";
inline const std::string separator = ", ";

// The example session: its input, and every byte of its output.
inline const std::string exampleInput = "10\na\nAA\naAA\n";
inline const std::string exampleOutput = banner
    + "Enter an INTEGER SIZE for your hash table (# of buckets): "
      "Your hash function will create bucket ID's from zero to 9\n"
      "\nEnter a key word to insert: (Ex: a, AA, aAA)Your key word hashed to 7\n"
      ", , , , , , , a, , , \n"
      "\nEnter a key word to insert: (Ex: a, AA, aAA)Your key word hashed to 0\n"
      "AA, , , , , , , a, , , \n"
      "\nEnter a key word to insert: (Ex: a, AA, aAA)Your key word hashed to 7\n"
      "\nAbort - aAA collides with a\n"
      "\nEnter a key word to insert: (Ex: a, AA, aAA)\n";

// The message for a count of M whose table does not fit in memory.
inline std::string notEnoughMemory(int M)
{
    return "There is not enough memory for " + std::to_string(M) + " buckets.\n";
}

// The announcement of the bucket IDs of M buckets.
inline std::string rangeLine(int M) { return rangeReport + std::to_string(M - 1) + "\n"; }

// The output up to the first word prompt, for a size answered in one go.
inline std::string opening(int M) { return banner + sizePrompt + rangeLine(M); }

// The report of a word that hashed to bucket id.
inline std::string hashLine(int id) { return hashReport + std::to_string(id) + "\n"; }

// The refusal of word, whose bucket holder holds.
inline std::string abortLine(const std::string& word, const std::string& holder)
{
    return abortReport + word + collidesReport + holder + "\n";
}

// The table line of M buckets with the given words stored.
inline std::string tableLine(int M, const std::vector<std::pair<int, std::string>>& stored)
{
    std::vector<std::string> keys(M);
    for (const auto& [i, word] : stored)
        keys[i] = word;
    std::string line;
    for (const auto& key : keys)
        line += key + separator;
    return line + "\n";
}

} // namespace expected
