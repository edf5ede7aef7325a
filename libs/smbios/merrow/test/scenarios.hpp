/*
 * Runs sequences of updates against one document file and checks each result. A Call step hands
 * its category and serials to the Updater and compares three things: the exception it threw
 * (sorted into an Outcome), the file's text afterwards, and that no other file sits beside the
 * document. An External step overwrites the file between calls. runScenario starts from a removed
 * file, writes the scenario's before text when there is one, and gathers failure messages instead
 * of stopping at the first. scenarios() holds the fixed table, which testName and PrintTo present
 * under readable names.
 */
#pragma once

// Sequences of updates of one process and the document after each, shared by
// the unit test (the code at a test path) and the e2e test (the library at
// its own path, a fresh process per scenario).

#include <nlohmann/json.hpp>

#include <dirent.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace merrow_test
{

using Serials = std::map<std::string, std::string>;

// What a call is expected to throw: ok means nothing, parseError means nlohmann::json::parse_error
// and typeError means nlohmann::json::type_error; runScenario maps the caught exception onto
// these.
enum class Outcome
{
    ok,
    parseError,
    typeError,
};

// One update: category and serials go to the Updater as they stand.
struct Call
{
    std::string category;
    Serials serials;
    // Defaults to ok so that a table entry naming only category and serials expects success.
    Outcome outcome = Outcome::ok;
    // The document after the call; a failed call must leave it as it was.
    std::optional<std::string> document = std::nullopt;
};

// The document replaced from outside the process between two calls.
struct External
{
    std::string text;
};

using Step = std::variant<Call, External>;

// When before is nullopt, the document does not exist before the first step; an empty string means
// an existing empty file.
struct Scenario
{
    const char* name;
    std::optional<std::string> before;
    std::vector<Step> steps;
};

// The scenario's name as a test name: its words capitalised and joined.
inline std::string testName(const Scenario& s)
{
    std::string out;
    // Each run of letters and digits becomes a word, e.g. "64 levels are kept" gives
    // "64LevelsAreKept"; any other byte, bytes of UTF-8 included, only ends a word.
    bool wordStart = true;
    for (const char* c = s.name; *c; ++c)
    {
        // The cast to unsigned char keeps bytes of 0x80 and above from reaching isalnum as
        // negative values.
        const unsigned char u = static_cast<unsigned char>(*c);
        if (!std::isalnum(u))
        {
            wordStart = true;
            continue;
        }
        // Only a word's first character is raised; the rest keep their case as written.
        out += wordStart ? static_cast<char>(std::toupper(u)) : *c;
        wordStart = false;
    }
    return out;
}

// Shown instead of the object's bytes.
inline void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << '"' << s.name << '"';
}

inline const char* outcomeName(Outcome o)
{
    switch (o)
    {
        case Outcome::ok: return "ok";
        case Outcome::parseError: return "parse_error";
        case Outcome::typeError: return "type_error";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// nullopt when the file cannot be opened, so that a missing document compares differently from an
// empty one; binary mode keeps every byte for the exact comparisons.
inline std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next call reads it; trunc drops a longer old tail.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string show(const std::optional<std::string>& text)
{
    // Quotes the text so that an empty document shows as "" and stays distinct from a missing
    // file.
    return text ? "\"" + *text + "\"" : "(no file)";
}

// Names in the document's directory other than the document.
inline std::vector<std::string> strayFiles(const std::string& path)
{
    std::filesystem::path p(path);
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(p.parent_path()))
        if (entry.path().filename() != p.filename())
            stray.push_back(entry.path().filename());
    return stray;
}

using Updater = std::function<void(const std::string&, const Serials&)>;

// Runs a scenario in this process; returns what went wrong, empty when all
// held.
inline std::vector<std::string> runScenario(const Scenario& s, const std::string& path,
                                            const Updater& update)
{
    std::vector<std::string> failures;
    // Clears whatever an earlier scenario left; a missing file is not an error here.
    std::filesystem::remove(path);
    if (s.before)
        writeFile(path, *s.before);
    // External steps count too, so step numbers in messages match positions in the table.
    int n = 0;
    for (const auto& step : s.steps)
    {
        ++n;
        if (auto* ext = std::get_if<External>(&step))
        {
            writeFile(path, ext->text);
            continue;
        }
        const Call& call = std::get<Call>(step);
        // Read before the call, so a failed call can be checked to have left the file exactly as
        // it was, absence included.
        auto before = readFile(path);
        Outcome got = Outcome::ok;
        std::string what;
        try
        {
            update(call.category, call.serials);
        }
        catch (const nlohmann::json::parse_error& e)
        {
            // nlohmann's parse_error and type_error derive from std::exception, so these two
            // handlers must come before the std::exception one or they would never be reached.
            got = Outcome::parseError;
        }
        catch (const nlohmann::json::type_error& e)
        {
            got = Outcome::typeError;
        }
        catch (const std::exception& e)
        {
            failures.push_back("step " + std::to_string(n) + ": unexpected exception " + e.what());
            // An unexpected exception skips this step's outcome and document checks; the remaining
            // steps still run.
            continue;
        }
        std::string at = "step " + std::to_string(n) + " (" + call.category + "): ";
        if (got != call.outcome)
            failures.push_back(at + outcomeName(got) + ", expected " + outcomeName(call.outcome));
        auto after = readFile(path);
        // For any failed outcome, expected or not, the file must be byte for byte what it was
        // before the call.
        if (got != Outcome::ok && after != before)
            failures.push_back(at + "document changed to " + show(after));
        // Only checked when the step gives a document; a Call without one checks only the outcome
        // and the neighbouring files.
        if (call.document && after != call.document)
            failures.push_back(at + "document " + show(after) + ", expected " +
                               show(call.document));
        // Any name beside the document after a call, such as a temporary file, is reported for
        // each step where it is seen.
        for (const auto& name : strayFiles(path))
            failures.push_back(at + "file left beside the document: " + name);
    }
    return failures;
}

// One failure per line, for a single assertion message.
inline std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

// A record of category "cpu" whose extra member nests arrays so that the
// document has the given number of levels (the top object is the first).
inline std::string nestedDocument(size_t levels)
{
    // The top object, the "cpu" object and record "A" are three levels, so the rest are arrays:
    // nestedDocument(64) puts 61 '[' then 61 ']' in "note". levels below 3 would wrap the unsigned
    // subtraction.
    size_t arrays = levels - 3;
    return R"({"cpu": {"A": {"newSN": "1", "oldSN": "", "note": )" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}}}";
}

inline const std::vector<Scenario>& scenarios()
{
    // Built once, on the first call. Among what the entries check: in the first scenario B's
    // serial goes 2, 3, absent, absent, 3 while its oldSN reads "", "2", "3", "", ""; empty
    // serials give a null category; keys come out in byte order, with "é" after "_"; a bad serial
    // byte is a type error; the text of an object that was not empty is not read again after an
    // External step; a category of another name is kept even when its records are malformed.
    static const std::vector<Scenario> all = {
        {"records appear, change, disappear and reappear",
         std::nullopt,
         {
             Call{"cpu", {{"A", "1"}, {"B", "2"}}, Outcome::ok, R"({
    "cpu": {
        "A": {
            "newSN": "1",
            "oldSN": ""
        },
        "B": {
            "newSN": "2",
            "oldSN": ""
        }
    }
}
)"},
             Call{"cpu", {{"A", "1"}, {"B", "3"}}, Outcome::ok, R"({
    "cpu": {
        "A": {
            "newSN": "1",
            "oldSN": ""
        },
        "B": {
            "newSN": "3",
            "oldSN": "2"
        }
    }
}
)"},
             Call{"cpu", {{"A", "1"}}, Outcome::ok, R"({
    "cpu": {
        "A": {
            "newSN": "1",
            "oldSN": ""
        },
        "B": {
            "newSN": "",
            "oldSN": "3"
        }
    }
}
)"},
             Call{"cpu", {{"A", "1"}}, Outcome::ok, R"({
    "cpu": {
        "A": {
            "newSN": "1",
            "oldSN": ""
        },
        "B": {
            "newSN": "",
            "oldSN": ""
        }
    }
}
)"},
             Call{"cpu", {{"A", "1"}, {"B", "3"}}, Outcome::ok, R"({
    "cpu": {
        "A": {
            "newSN": "1",
            "oldSN": ""
        },
        "B": {
            "newSN": "3",
            "oldSN": ""
        }
    }
}
)"},
             // The same call again rewrites the same text.
             Call{"cpu", {{"A", "1"}, {"B", "3"}}, Outcome::ok, R"({
    "cpu": {
        "A": {
            "newSN": "1",
            "oldSN": ""
        },
        "B": {
            "newSN": "3",
            "oldSN": ""
        }
    }
}
)"},
         }},
        {"null category, other members, byte order of keys, UTF-8 kept",
         R"({"zeta": {"X": {"oldSN": "", "newSN": "7", "note": [1, {"k": "v"}]}}})",
         {
             Call{"Alpha", {}, Outcome::ok, R"({
    "Alpha": null,
    "zeta": {
        "X": {
            "newSN": "7",
            "note": [
                1,
                {
                    "k": "v"
                }
            ],
            "oldSN": ""
        }
    }
}
)"},
             Call{"zeta",
                  {{"X", "8"},
                   {"\xc3\xa9", "Gr\xc3\xb6\xc3\x9f"
                                "e\t\"q\""},
                   {"B", "b1"},
                   {"_", ""}},
                  Outcome::ok,
                  R"({
    "Alpha": null,
    "zeta": {
        "B": {
            "newSN": "b1",
            "oldSN": ""
        },
        "X": {
            "newSN": "8",
            "note": [
                1,
                {
                    "k": "v"
                }
            ],
            "oldSN": "7"
        },
        "_": {
            "newSN": "",
            "oldSN": ""
        },
        "é": {
            "newSN": "Größe\t\"q\"",
            "oldSN": ""
        }
    }
}
)"},
             Call{"Alpha", {{"Z", "1"}}, Outcome::ok, R"({
    "Alpha": {
        "Z": {
            "newSN": "1",
            "oldSN": ""
        }
    },
    "zeta": {
        "B": {
            "newSN": "b1",
            "oldSN": ""
        },
        "X": {
            "newSN": "8",
            "note": [
                1,
                {
                    "k": "v"
                }
            ],
            "oldSN": "7"
        },
        "_": {
            "newSN": "",
            "oldSN": ""
        },
        "é": {
            "newSN": "Größe\t\"q\"",
            "oldSN": ""
        }
    }
}
)"},
         }},
        {"text after the first value is dropped",
         "{\"cpu\": null} trailing [text\n",
         {Call{"gpu", {}, Outcome::ok, "{\n    \"cpu\": null,\n    \"gpu\": null\n}\n"}}},
        {"the document is loaded once per process",
         R"({"cpu": {"A": {"newSN": "1", "oldSN": ""}}})",
         {
             Call{"cpu", {{"A", "1"}}},
             External{R"({"cpu": {"A": {"newSN": "9", "oldSN": "8"}}, "gpu": null})"},
             Call{"cpu",
                  {{"A", "1"}},
                  Outcome::ok,
                  "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
                  "            \"oldSN\": \"\"\n        }\n    }\n}\n"},
         }},
        {"an empty object is read again; a refused serial is not kept",
         "{}",
         {
             Call{"cpu", {{"A", "\xff"}}, Outcome::typeError},
             External{R"({"cpu": {"A": {"newSN": "0", "oldSN": ""}}})"},
             Call{"cpu",
                  {{"A", "1"}},
                  Outcome::ok,
                  "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
                  "            \"oldSN\": \"0\"\n        }\n    }\n}\n"},
             Call{"cpu", {{"A", "\xc3"}}, Outcome::typeError},
             Call{"cpu",
                  {{"A", "2"}},
                  Outcome::ok,
                  "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"2\",\n"
                  "            \"oldSN\": \"1\"\n        }\n    }\n}\n"},
         }},
        {"an empty document is a parse error",
         "",
         {Call{"cpu", {{"A", "1"}}, Outcome::parseError}}},
        {"a cut document is a parse error until it is mended",
         "{\"cpu\": {\"A\": ",
         {
             Call{"cpu", {{"A", "1"}}, Outcome::parseError},
             External{R"({"cpu": {"A": {"newSN": "0", "oldSN": ""}}})"},
             Call{"cpu",
                  {{"A", "1"}},
                  Outcome::ok,
                  "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
                  "            \"oldSN\": \"0\"\n        }\n    }\n}\n"},
         }},
        {"a record without oldSN fails every call of its category",
         R"({"cpu": {"A": {"newSN": "1"}}})",
         {Call{"cpu", {{"A", "1"}}, Outcome::typeError}, Call{"cpu", {}, Outcome::typeError}}},
        {"a serial that is not a string",
         R"({"cpu": {"A": {"newSN": 1, "oldSN": ""}}})",
         {Call{"cpu", {{"A", "1"}}, Outcome::typeError}}},
        {"a record that is not an object",
         R"({"cpu": {"A": "1"}})",
         {Call{"cpu", {}, Outcome::typeError}}},
        {"a category that is not an object",
         R"({"cpu": ["A"]})",
         {Call{"cpu", {{"A", "1"}}, Outcome::typeError}}},
        {"a document that is an array", "[1]", {Call{"cpu", {{"A", "1"}}, Outcome::typeError}}},
        {"a document that is a number", "5", {Call{"cpu", {}, Outcome::typeError}}},
        // At most 64 levels: printing and copying the document recurse per level.
        {"64 levels are kept",
         nestedDocument(64),
         {Call{"cpu",
               {{"A", "1"}},
               Outcome::ok,
               nlohmann::json::parse(nestedDocument(64)).dump(4) + "\n"}}},
        {"65 levels are a parse error",
         nestedDocument(65),
         {Call{"cpu", {{"A", "1"}}, Outcome::parseError}}},
        {"100000 nested arrays are a parse error until the document is mended",
         "{\"deep\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         {
             Call{"cpu", {{"A", "1"}}, Outcome::parseError},
             Call{"cpu", {{"A", "1"}}, Outcome::parseError},
             External{R"({"cpu": {"A": {"newSN": "0", "oldSN": ""}}})"},
             Call{"cpu",
                  {{"A", "1"}},
                  Outcome::ok,
                  "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
                  "            \"oldSN\": \"0\"\n        }\n    }\n}\n"},
         }},
        {"a bad record of another category is kept as it is",
         R"({"bad": {"A": 3}, "cpu": null})",
         {Call{
             "cpu",
             {{"A", "1"}},
             Outcome::ok,
             "{\n    \"bad\": {\n        \"A\": 3\n    },\n    \"cpu\": {\n        \"A\": {\n"
             "            \"newSN\": \"1\",\n            \"oldSN\": \"\"\n        }\n    }\n}\n"}}},
    };
    // A reference to the one static table, valid for the life of the process.
    return all;
}

} // namespace merrow_test
