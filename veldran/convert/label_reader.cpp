// The label reader.
#include "label_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console.h"
#include "text_mode.h"

std::int16_t image_lines = 0;
std::int16_t line_samples = 0;

namespace {

// One word of the label, its length kept beside the bytes so that a NUL
// byte in the file cannot shorten it for the keyword comparison.
struct Word {
    char text[LABEL_WORD_SIZE];
    std::size_t length;

    std::string_view view() const { return {text, length}; }
};

Word label_word;
Word separator_word;
Word value_word;

constexpr char fold_case(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whole-word comparison with a keyword text stored in lower case.
bool is_keyword(const Word& word, std::string_view keyword_text) {
    if (word.length != keyword_text.size()) return false;
    for (std::size_t i = 0; i < word.length; ++i) {
        if (fold_case(word.text[i]) != keyword_text[i]) return false;
    }
    return true;
}

bool is_end(const Word& word) {
    return is_keyword(word, "end");
}

// Reads the next word; false when the file ends first.
bool read_word(std::FILE* label, Word& word) {
    int c = text_getc(label);
    while (c != EOF && is_text_space(c)) c = text_getc(label);
    if (c == EOF) return false;
    word.length = 0;
    for (; c != EOF && !is_text_space(c); c = text_getc(label)) {
        if (word.length < LABEL_WORD_SIZE - 1) word.text[word.length++] = static_cast<char>(c);
    }
    word.text[word.length] = '\0';
    return true;
}

// The separator and value after a value keyword; false means reading stops.
bool read_value_pair(std::FILE* label) {
    if (!read_word(label, separator_word) || !read_word(label, value_word)) return false;
    return !is_end(separator_word) && !is_end(value_word);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer at the start of the word: optional sign, then digits up
// to the first character that is not one. A word without a digit after the
// sign leaves value as it was; a number outside 16 bits stores -32,768.
void convert_number(const Word& word, std::int16_t& value) {
    std::size_t i = 0;
    const bool negative = word.length > 0 && word.text[0] == '-';
    if (word.length > 0 && (word.text[0] == '-' || word.text[0] == '+')) i = 1;
    if (i >= word.length || !is_digit(word.text[i])) return;
    constexpr std::int32_t kBeyond16Bits = 100000;  // any magnitude past 32,768 will do
    std::int32_t magnitude = 0;
    for (; i < word.length && is_digit(word.text[i]); ++i) {
        if (magnitude < kBeyond16Bits) magnitude = magnitude * 10 + (word.text[i] - '0');
    }
    const std::int32_t number = negative ? -magnitude : magnitude;
    value = (number < INT16_MIN || number > INT16_MAX) ? std::int16_t{INT16_MIN}
                                                       : static_cast<std::int16_t>(number);
}

// Copies the value word into a name buffer without its apostrophes.
void copy_name(const Word& word, char* name) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < word.length; ++i) {
        if (word.text[i] != '\'') name[length++] = word.text[i];
    }
    name[length] = '\0';
}

}  // namespace

LabelEnd read_label(std::FILE* label, char* palette_name, char* image_name) {
    static_assert(LABEL_WORD_SIZE <= NAME_SIZE, "a value word must fit a name buffer");
    while (read_word(label, label_word)) {
        const bool reads_lines = image_lines == 0 && is_keyword(label_word, "image_lines");
        const bool reads_samples = line_samples == 0 && is_keyword(label_word, "line_samples");
        const bool reads_image = is_keyword(label_word, "image_pointer");
        const bool reads_palette =
            is_keyword(label_word, "pal_pointer") || is_keyword(label_word, "palette_pointer");
        if (is_end(label_word)) {
            console_print("END\n");
            std::fclose(label);
            return LabelEnd::kEnd;
        }
        if (!reads_lines && !reads_samples && !reads_image && !reads_palette) continue;
        if (!read_value_pair(label)) {
            std::fclose(label);
            return LabelEnd::kStop;
        }
        if (reads_lines) {
            convert_number(value_word, image_lines);
            console_printf("IMAGE_LINES = %5d\n", image_lines);
        } else if (reads_samples) {
            convert_number(value_word, line_samples);
            console_printf("LINE_SAMPLES = %5d\n", line_samples);
        } else if (reads_image) {
            copy_name(value_word, image_name);
            console_printf("IMAGE_POINTER = '%s'\n", image_name);
        } else {
            copy_name(value_word, palette_name);
            console_printf("PAL_POINTER = '%s'\n", palette_name);
        }
    }
    return LabelEnd::kEndOfFile;
}
