// parse_command.  The command and the pattern are split into words; the
// pattern's elements are matched one after the other from the first command
// word, and the call succeeds when every element matched and every command
// word was used.  Each call keeps its own state (applies run during matching
// may call parse_command again); the values it holds are released when it
// ends, an error unwinding included.
#include "efuns/parse.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "interpreter/interpret.h"
#include "objects/inventory.h"
#include "objects/object.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

using words_t = std::vector<std::string>;

// Longer words come back from plural_word unchanged.
constexpr int MAX_PLURAL_WORD = 91;

// A list of ids, each split into its words.
using id_list = std::vector<words_t>;

// Cuts at each single blank, so two blanks in a row give an empty word between them, and a text
// without blanks gives one word. The result has at least one entry.
words_t split_words(const std::string &text) {
  words_t out;
  std::size_t at = 0;
  for (;;) {
    std::size_t blank = text.find(' ', at);
    out.push_back(text.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  return out;
}

// The strings of an apply's array result; anything else is no list.
std::optional<id_list> id_list_of(const svalue *v) {
  // No list and an empty list are different results: ask_object makes plurals from the ids only
  // when there is no plural list, so an empty array from the object keeps it without plurals.
  // Entries that are not strings are passed over.
  if (!v || v == APPLY_NO_MASTER || v->type != SV_ARRAY) return std::nullopt;
  id_list out;
  for (int i = 0; i < v->u.arr->size; ++i)
    if (v->u.arr->item[i].type == SV_STRING) out.push_back(split_words(v->u.arr->item[i].u.string));
  return out;
}

bool is_vowel(char c) { return std::strchr("aeiou", c) != nullptr; }

// The ending rules are tried in order, and the first that fits decides; the table of irregular
// words comes after them. "knife" gives "knives", "wolf" "wolves", "box" "boxes", "berry"
// "berries", but "key" gives "keys" because a vowel stands before its y. Words of fewer than three
// letters are returned as they are.
std::string plural_word(const std::string &w) {
  std::size_t n = w.size();
  if (n < 3 || n > MAX_PLURAL_WORD) return w;
  auto ends = [&](const char *tail) {
    std::size_t k = std::strlen(tail);
    return n >= k && w.compare(n - k, k, tail) == 0;
  };
  if (ends("fe")) return w.substr(0, n - 2) + "ves";
  if (ends("f")) return w.substr(0, n - 1) + "ves";
  if (ends("ch") || ends("sh")) return w + "es";
  if (ends("s") || ends("x")) return w + "es";
  if (ends("y") && (!is_vowel(w[n - 2]) || ends("quy"))) return w.substr(0, n - 1) + "ies";
  static const char *const irregular[][2] = {
      {"corpse", "corpses"}, {"tooth", "teeth"},    {"foot", "feet"},   {"man", "men"},
      {"woman", "women"},    {"child", "children"}, {"sheep", "sheep"}, {"goose", "geese"},
      {"mouse", "mice"},     {"deer", "deer"},      {"moose", "moose"}};
  for (const auto &pair : irregular)
    if (w == pair[0]) return pair[1];
  return w + "s";
}

// The last word and each word directly before "of" become plural: {"bag", "of", "coin"} gives
// {"bags", "of", "coins"}. The test looks at the word after the current one, which the loop has
// not changed yet.
words_t plural_of(const words_t &id) {
  words_t out = id;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i + 1 == out.size() || out[i + 1] == "of") out[i] = plural_word(out[i]);
  return out;
}

// Cardinal and ordinal words, written without hyphens.
const char *const units[] = {"",        "one",     "two",       "three",    "four",
                             "five",    "six",     "seven",     "eight",    "nine",
                             "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char *const unit_ordinals[] = {
    "",           "first",     "second",    "third",       "fourth",     "fifth",     "sixth",
    "seventh",    "eighth",    "nineth",    "tenth",       "eleventh",   "twelfth",   "thirteenth",
    "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char *const tens[] = {"twenty", "thirty",  "forty",  "fifty",
                            "sixty",  "seventy", "eighty", "ninety"};
const char *const tens_ordinals[] = {"twentieth", "thirtieth",  "fortieth",  "fiftieth",
                                     "sixtieth",  "seventieth", "eightieth", "ninetieth"};

// The value of a number word: a count, the negative of an ordinal, 0 for the
// "all" word or the empty word; nothing for other words.
std::optional<int> number_word(const std::string &w, const std::string &all_word) {
  if (w.empty()) return 0;
  if (std::isdigit(static_cast<unsigned char>(w[0]))) {
    long v = 0;
    // Reading stops at the first character that is not a digit, so "3rd" counts as 3. The range
    // test runs after each digit, before v can grow too large for its own type; a number that does
    // not fit an int is no number word.
    for (char c : w) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      v = v * 10 + (c - '0');
      if (v > 2147483647L) return std::nullopt;
    }
    return static_cast<int>(v);
  }
  if (!all_word.empty() && w == all_word) return 0;
  for (int i = 1; i < 20; ++i) {
    if (w == units[i]) return i;
    if (w == unit_ordinals[i]) return -i;
  }
  for (int t = 0; t < 8; ++t) {
    std::string ten = tens[t];
    int value = 20 + 10 * t;
    if (w == ten) return value;
    if (w == tens_ordinals[t]) return -value;
    // A compound is the tens word with a unit directly behind it: "twentyone" leaves "one" and
    // gives 21, "twentyfirst" leaves "first" and gives -21. The search for the unit starts at 1
    // because entry 0 of both tables is empty.
    if (w.compare(0, ten.size(), ten) == 0) {
      std::string rest = w.substr(ten.size());
      for (int u = 1; u < 10; ++u) {
        if (rest == units[u]) return value + u;
        if (rest == unit_ordinals[u]) return -(value + u);
      }
    }
  }
  return std::nullopt;
}

// One element of the pattern.
enum class element_kind {
  literal,
  optional,
  text,
  word,
  number,
  objects,
  object,
  living,
  preposition,
  other
};

struct element {
  element_kind kind;
  std::string word;  // of a literal or optional word
};

// The quotes or brackets are stripped from literal and optional words: 'get' in single quotes is
// stored as get. The %s test comes before the lowering of the letter, so only the small s means
// text, while the other letters work in both cases. What fits no form becomes `other`, which uses
// no word and stores nothing.
element classify(const std::string &w) {
  std::size_t n = w.size();
  if (n >= 2 && w[0] == '\'' && w[n - 1] == '\'')
    return {element_kind::literal, w.substr(1, n - 2)};
  if (n >= 2 && w[0] == '[' && w[n - 1] == ']') return {element_kind::optional, w.substr(1, n - 2)};
  if (n == 2 && w[0] == '%') {
    if (w[1] == 's') return {element_kind::text, ""};
    switch (std::tolower(static_cast<unsigned char>(w[1]))) {
      case 'w':
        return {element_kind::word, ""};
      case 'd':
        return {element_kind::number, ""};
      case 'i':
        return {element_kind::objects, ""};
      case 'o':
        return {element_kind::object, ""};
      case 'l':
        return {element_kind::living, ""};
      case 'p':
        return {element_kind::preposition, ""};
      default:
        break;
    }
  }
  return {element_kind::other, ""};
}

// Tells which kinds yield a value and so need a result slot; group_stores builds the slot
// numbering on it.
bool stores(element_kind k) {
  return k != element_kind::literal && k != element_kind::optional && k != element_kind::other;
}

// A pattern element with its alternatives ("a / b / c").
using alternatives = std::vector<element>;

// An owned value that is released when the call ends.
struct held_value {
  // The slot must hold a valid value from the start, since the destructor releases whatever is in
  // it, also when matching ends early.
  svalue v = const0u;
  held_value() = default;
  held_value(const held_value &) = delete;
  held_value &operator=(const held_value &) = delete;
  ~held_value() { free_svalue(&v); }
};

// One object that the command may name, with the lists it gave. The lists are fetched at the first
// try to match it and kept for the rest of the call, so each object is asked once however many
// elements and positions are tried.
struct candidate {
  object *ob;  // null for a destructed entry
  bool asked = false;
  std::optional<id_list> ids, plurals, adjectives;
};

struct parse_state {
  words_t words;
  std::vector<alternatives> pattern;
  std::vector<candidate> candidates;
  held_value env_array;  // keeps the candidates referenced
  id_list master_ids, master_plurals, master_adjectives, master_prepositions;
  std::string all_word;
  // Slot 0 of the results; slot k lies k values below it in memory, as store() computes it.
  svalue *first_slot;
  int num_slots;
  // The values the result variables had before the call, by slot number; may be null. Only the
  // preposition element reads them.
  svalue *const *current;
};

// The result is copied into strings at once, so no list here depends on the apply's value while
// later applies run. A master without the apply, or with a result that is no array, gives an empty
// list.
id_list master_list(const char *apply_name) {
  svalue *ret = apply_master_ob(apply_name, 0);
  return id_list_of(ret).value_or(id_list{});
}

void ask_object(candidate &c) {
  if (c.asked) return;
  // Set before the applies run, so an object that is gone or gives no lists is not asked again.
  c.asked = true;
  if (!c.ob || (c.ob->flags & O_DESTRUCTED)) return;
  c.ids = id_list_of(apply("parse_command_id_list", c.ob, 0, CALLER_DRIVER));
  // Each apply runs LPC code that may destruct the object, so the flag is tested again before the
  // next one.
  if (c.ob->flags & O_DESTRUCTED) return;
  c.plurals = id_list_of(apply("parse_command_plural_id_list", c.ob, 0, CALLER_DRIVER));
  if (c.ob->flags & O_DESTRUCTED) return;
  c.adjectives = id_list_of(apply("parse_command_adjectiv_id_list", c.ob, 0, CALLER_DRIVER));
  // An object with ids but no plural list of its own gets one made by the plural rules, one entry
  // for each id.
  if (c.ids && !c.plurals) {
    id_list made;
    for (const words_t &id : *c.ids) made.push_back(plural_of(id));
    c.plurals = made;
  }
}

bool words_at(const parse_state &st, std::size_t at, const words_t &seq) {
  // An empty sequence matches nowhere, so a match always uses at least one word. The length test
  // keeps the loop inside the command.
  if (seq.empty() || at + seq.size() > st.words.size()) return false;
  for (std::size_t i = 0; i < seq.size(); ++i)
    if (st.words[at + i] != seq[i]) return false;
  return true;
}

// Whether words [from, to) can be cut into adjectives of the candidate.
bool all_adjectives(const parse_state &st, const candidate &c, std::size_t from, std::size_t to) {
  // reach[k] says that the first k words can be cut into adjectives without a rest. For "big red
  // ball" with the id "ball" at word 2, reach[0] is set, "big" sets reach[1] and "red" sets
  // reach[2], which is the answer. Adjectives of several words set an entry further on, and
  // positions that were not reached are skipped. Master and object adjectives may be mixed.
  std::vector<bool> reach(to - from + 1, false);
  reach[0] = true;
  const id_list *lists[] = {&st.master_adjectives, c.adjectives ? &*c.adjectives : nullptr};
  for (std::size_t at = from; at < to; ++at) {
    if (!reach[at - from]) continue;
    for (const id_list *l : lists) {
      if (!l) continue;
      for (const words_t &adj : *l)
        if (at + adj.size() <= to && words_at(st, at, adj)) reach[at + adj.size() - from] = true;
    }
  }
  return reach[to - from];
}

struct object_match {
  std::size_t end;
  bool plural;
};

// Matches one candidate from word `at`: the end of the match and whether it
// was found through a plural list.
std::optional<object_match> match_object(parse_state &st, candidate &c, std::size_t at,
                                         bool expect_plural) {
  ask_object(c);
  if (!c.ob || (c.ob->flags & O_DESTRUCTED)) return std::nullopt;
  struct list_ref {
    const id_list *list;
    bool plural;
  };
  // The pointers go into the state and the candidate, which stay unchanged while the lists are
  // searched. The master's lists come before the object's own within each pair.
  list_ref singular[] = {{&st.master_ids, false}, {c.ids ? &*c.ids : nullptr, false}};
  list_ref plural[] = {{&st.master_plurals, true}, {c.plurals ? &*c.plurals : nullptr, true}};
  std::vector<list_ref> order;
  if (expect_plural) {
    order.insert(order.end(), std::begin(plural), std::end(plural));
    order.insert(order.end(), std::begin(singular), std::end(singular));
  } else {
    order.insert(order.end(), std::begin(singular), std::end(singular));
    order.insert(order.end(), std::begin(plural), std::end(plural));
  }
  // The first hit ends the search: lists in the chosen order, then ids in list order, then
  // positions from left to right. It need not be the longest match. An id directly at `at` needs
  // no adjectives; further on, all words skipped before it must be adjectives. The order also
  // decides the plural mark when an id is in both a singular and a plural list.
  for (const list_ref &l : order) {
    if (!l.list) continue;
    for (const words_t &id : *l.list)
      for (std::size_t p = at; p + id.size() <= st.words.size(); ++p)
        if (words_at(st, p, id) && (p == at || all_adjectives(st, c, at, p)))
          return object_match{p + id.size(), l.plural};
  }
  return std::nullopt;
}

void set_string(svalue *to, const std::string &text) {
  to->type = SV_STRING;
  to->subtype = STR_MALLOC;
  to->u.string = string_copy_n(text.data(), static_cast<int>(text.size()));
}

void set_number(svalue *to, int n) {
  to->type = SV_INT;
  to->subtype = 0;
  to->u.number = n;
}

// The stored value holds a reference of its own, which is released with the value.
void set_object(svalue *to, object *ob) {
  ref_record(ob);
  to->type = SV_OBJECT;
  to->subtype = 0;
  to->u.ob = ob;
}

// The array starts with the number, followed by the objects. The number does not limit the list:
// "two balls" with three matching balls gives 2 and all three, leaving the choice to the LPC
// caller.
void set_object_array(svalue *to, int head, const std::vector<object *> &obs) {
  array *a = allocate_array(static_cast<int>(obs.size()) + 1);
  set_number(&a->item[0], head);
  for (std::size_t i = 0; i < obs.size(); ++i) set_object(&a->item[i + 1], obs[i]);
  to->type = SV_ARRAY;
  to->subtype = 0;
  to->u.arr = a;
}

// The objects (living ones only, for %l) that match from `at`; the value and
// the end of the furthest match.
bool match_objects(parse_state &st, std::size_t at, bool living_only, svalue *value,
                   std::size_t *end) {
  std::size_t start = at;
  std::optional<int> count;
  if (at < st.words.size()) {
    // A number word is optional here; when there is one, the ids are looked for from the word
    // after it.
    count = number_word(st.words[at], st.all_word);
    if (count) ++at;
  }
  std::vector<object *> found;
  // "all" as the last word names no id, so each candidate still alive is taken without asking for
  // its lists.
  if (count && *count == 0 && at == st.words.size()) {
    for (candidate &c : st.candidates)
      if (c.ob && !(c.ob->flags & O_DESTRUCTED) &&
          (!living_only || (c.ob->flags & O_ENABLE_COMMANDS)))
        found.push_back(c.ob);
    if (found.empty()) return false;
    set_object_array(value, 0, found);
    *end = at;
    return true;
  }
  // Zero ("all") and counts above one look in the plural lists first; one, ordinals (which are
  // negative) and a missing number look in the singular lists first.
  bool expect_plural = count && (*count == 0 || *count > 1);
  std::size_t furthest = at;
  bool any_plural = false;
  for (candidate &c : st.candidates) {
    if (!c.ob || (living_only && !(c.ob->flags & O_ENABLE_COMMANDS))) continue;
    if (auto m = match_object(st, c, at, expect_plural)) {
      found.push_back(c.ob);
      if (m->end > furthest) furthest = m->end;
      any_plural = any_plural || m->plural;
    }
  }
  if (found.empty()) {
    (void)start;  // the number word is given back
    return false;
  }
  // The head is the number word's value, so "second ball" gives -2. Without one it is 0 when some
  // object was found through a plural list, else 1: "balls" gives 0 and "ball" gives 1.
  set_object_array(value, count ? *count : (any_plural ? 0 : 1), found);
  *end = furthest;
  return true;
}

// Matches one element at word `at`; on success *end is where the next
// element starts and *value what it stores (SV_INVALID for nothing).
bool match_element(parse_state &st, const element &e, std::size_t at, int slot, svalue *value,
                   std::size_t *end) {
  value->type = SV_INVALID;
  // Past the last word each kind but text fails here, optional words included. The cases below
  // depend on this when they read *w.
  if (e.kind != element_kind::text && at >= st.words.size()) return false;
  const std::string *w = at < st.words.size() ? &st.words[at] : nullptr;
  switch (e.kind) {
    case element_kind::literal:
      if (*w != e.word) return false;
      *end = at + 1;
      return true;
    case element_kind::optional:
      *end = *w == e.word ? at + 1 : at;
      return true;
    case element_kind::other:
      *end = at;
      return true;
    case element_kind::word:
      set_string(value, *w);
      *end = at + 1;
      return true;
    case element_kind::number: {
      auto n = number_word(*w, st.all_word);
      if (!n) return false;
      set_number(value, *n);
      *end = at + 1;
      return true;
    }
    case element_kind::objects:
      return match_objects(st, at, false, value, end);
    case element_kind::living: {
      // Objects among the candidates go first and give an array. Only when none matches is the
      // single word looked up as the name of a living object, and then the value is the object
      // itself, not an array.
      if (match_objects(st, at, true, value, end)) return true;
      object *ob = find_living_object(w->c_str(), 1);
      if (!ob) ob = find_living_object(w->c_str(), 0);
      if (!ob) return false;
      set_object(value, ob);
      *end = at + 1;
      return true;
    }
    case element_kind::object:
      // The first matching candidate in list order wins and is stored as a plain object. No number
      // word is read for this kind.
      for (candidate &c : st.candidates) {
        if (!c.ob) continue;
        if (auto m = match_object(st, c, at, false)) {
          set_object(value, c.ob);
          *end = m->end;
          return true;
        }
      }
      return false;
    case element_kind::preposition: {
      // When the result variable already holds an array, its strings are the prepositions to try,
      // in place of the master's list.
      svalue *mine = slot < st.num_slots && st.current ? st.current[slot] : nullptr;
      if (mine && mine->type == SV_ARRAY) {
        array *a = mine->u.arr;
        for (int i = 0; i < a->size; ++i) {
          if (a->item[i].type != SV_STRING) continue;
          words_t prep = split_words(a->item[i].u.string);
          if (!words_at(st, at, prep)) continue;
          // The matching preposition is moved to the front of the caller's own array, which is
          // changed in place. The same array then becomes the result, so it needs one more
          // reference.
          std::swap(a->item[0], a->item[i]);
          ref_record(a);
          value->type = SV_ARRAY;
          value->subtype = 0;
          value->u.arr = a;
          *end = at + prep.size();
          return true;
        }
        // An array without a fitting string fails the element; the master's prepositions are not
        // tried as well.
        return false;
      }
      for (const words_t &prep : st.master_prepositions) {
        if (!words_at(st, at, prep)) continue;
        std::string text;
        for (std::size_t i = 0; i < prep.size(); ++i) text += (i ? " " : "") + prep[i];
        set_string(value, text);
        *end = at + prep.size();
        return true;
      }
      return false;
    }
    case element_kind::text:
      break;  // handled by the pattern walk
  }
  return false;
}

// The first alternative that matches wins, and later elements failing does not bring the others
// back. The value is released and reset before each try; after a failure of all it is marked
// invalid, so nothing is stored from it.
bool match_alternatives(parse_state &st, const alternatives &alts, std::size_t at, int slot,
                        held_value &value, std::size_t *end) {
  for (const element &e : alts) {
    free_svalue(&value.v);
    value.v = const0u;
    if (match_element(st, e, at, slot, &value.v, end)) return true;
  }
  free_svalue(&value.v);
  value.v.type = SV_INVALID;
  return false;
}

// A group takes a slot if one of its alternatives could store, whichever matched. The numbers of
// later slots thus depend on the pattern alone: in "[the] / %w %d" the number goes to slot 1 even
// when "the" matched.
bool group_stores(const alternatives &alts) {
  for (const element &e : alts)
    if (stores(e.kind)) return true;
  return false;
}

// Moves the value into its slot without adding a reference. An invalid value leaves the slot's old
// content alone, and a value beyond the last slot is dropped.
void store(parse_state &st, int slot, held_value &value) {
  if (value.v.type == SV_INVALID) return;
  if (slot < st.num_slots) {
    svalue *to = st.first_slot - slot;
    free_svalue(to);
    *to = value.v;
  } else {
    free_svalue(&value.v);
  }
  // Ownership has passed on or ended, so the mark keeps the holder's destructor from releasing the
  // value again.
  value.v.type = SV_INVALID;
}

std::string join(const words_t &w, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += (i > from ? " " : "") + w[i];
  return out;
}

// Walks the pattern once with `at` as the next unused word and `slot` as the next result slot.
// Nothing is taken back: a choice made for one element stands when a later one fails, and results
// stored before a failure stay in their slots.
bool match_pattern(parse_state &st) {
  std::size_t at = 0;
  int slot = 0;
  for (std::size_t pi = 0; pi < st.pattern.size(); ++pi) {
    const alternatives &alts = st.pattern[pi];
    // A %s is handled here only when it stands alone; inside a group of alternatives match_element
    // refuses it.
    bool is_text = alts.size() == 1 && alts[0].kind == element_kind::text;
    if (!is_text) {
      held_value value;
      value.v.type = SV_INVALID;
      std::size_t end = at;
      if (!match_alternatives(st, alts, at, slot, value, &end)) return false;
      if (group_stores(alts)) store(st, slot++, value);
      at = end;
      continue;
    }
    held_value text;
    // A final %s takes all remaining words, and an empty string when none are left.
    if (pi + 1 == st.pattern.size()) {
      set_string(&text.v, join(st.words, at, st.words.size()));
      store(st, slot++, text);
      at = st.words.size();
      continue;
    }
    // The following element is tried after zero, one, two, ... words.
    const alternatives &next = st.pattern[pi + 1];
    bool matched = false;
    // The shortest text is taken: with %s before the literal "in", "look in box in room" stores
    // "look" and goes on at "box". The second "in" is not tried if the rest then fails.
    for (std::size_t skip = at; skip <= st.words.size(); ++skip) {
      held_value value;
      value.v.type = SV_INVALID;
      std::size_t end = skip;
      // The text itself takes `slot`, so the element after it is matched, and its current value
      // read, under the next number.
      if (!match_alternatives(st, next, skip, slot + 1, value, &end)) continue;
      set_string(&text.v, join(st.words, at, skip));
      store(st, slot++, text);
      if (group_stores(next)) store(st, slot++, value);
      at = end;
      matched = true;
      break;
    }
    if (!matched) return false;
    // The element after the text has been matched along with it, so the loop must step over it.
    ++pi;
  }
  return at == st.words.size();
}

std::vector<alternatives> parse_pattern(const words_t &words) {
  std::vector<alternatives> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A "/" joins the next word to the group before it, so "a / b / c" becomes one group of three.
    // As the first or last word of the pattern it has nothing to join and is classified like other
    // words.
    if (words[i] == "/" && !out.empty() && i + 1 < words.size()) {
      out.back().push_back(classify(words[++i]));
      continue;
    }
    out.push_back({classify(words[i])});
  }
  return out;
}

}  // namespace

std::string parse_plural_id(const std::string &id) {
  words_t p = plural_of(split_words(id));
  return join(p, 0, p.size());
}

// Checks the environment first, so a bad one is an error even when the command or the pattern
// would give 0. The command and pattern are copied into words before the master applies run, and
// matching starts only when the lists are complete.
int parse_command_match(svalue *first_slot, const svalue *command, const svalue *env,
                        const svalue *pattern, int num_slots, svalue *const *current) {
  parse_state st;
  st.first_slot = first_slot;
  st.num_slots = num_slots;
  st.current = current;
  if (env->type == SV_ARRAY) {
    assign_svalue_no_free(&st.env_array.v, env);
    array *a = env->u.arr;
    for (int i = 0; i < a->size; ++i) {
      svalue &item = a->item[i];
      if (item.type == SV_OBJECT && (item.u.ob->flags & O_DESTRUCTED)) {
        free_svalue(&item);
        // This changes the caller's array, as the held value shares it. The entry keeps its place
        // as a candidate without an object.
        item = const0;
      }
      st.candidates.push_back(
          candidate{item.type == SV_OBJECT ? item.u.ob : nullptr, false, {}, {}, {}});
    }
  } else if (env->type == SV_OBJECT) {
    // The new array is placed in the holder as it is, without a further reference, so the holder
    // releases it at the end of the call.
    array *inv = deep_inventory(env->u.ob, 1);
    st.env_array.v.type = SV_ARRAY;
    st.env_array.v.subtype = 0;
    st.env_array.v.u.arr = inv;
    for (int i = 0; i < inv->size; ++i)
      st.candidates.push_back(candidate{
          inv->item[i].type == SV_OBJECT ? inv->item[i].u.ob : nullptr, false, {}, {}, {}});
  } else {
    error("Bad second argument to parse_command()\n");
  }
  if (command->type != SV_STRING || pattern->type != SV_STRING) return 0;
  if (!*command->u.string || !*pattern->u.string) return 0;
  st.words = split_words(command->u.string);
  st.pattern = parse_pattern(split_words(pattern->u.string));

  st.master_ids = master_list("parse_command_id_list");
  st.master_plurals = master_list("parse_command_plural_id_list");
  st.master_adjectives = master_list("parse_command_adjectiv_id_list");
  st.master_prepositions = master_list("parse_command_prepos_list");
  svalue *all = apply_master_ob("parse_command_all_word", 0);
  // Without a string from the master all_word stays empty, and number_word then knows no "all"
  // word.
  if (all && all != APPLY_NO_MASTER && all->type == SV_STRING) st.all_word = all->u.string;

  return match_pattern(st) ? 1 : 0;
}
