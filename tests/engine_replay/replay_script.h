// One run of an engine script: its variables, the names given to handles, and the formatting
// every answer shares (so the output reads like the real engine's transcripts).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace replay {

struct Value {
    enum Kind { Integer, Double, Pointer, Text } kind = Integer;
    long long integer = 0;
    double real = 0;
    void* pointer = nullptr;
    std::string text;

    static Value of_integer(long long v) { Value x; x.kind = Integer; x.integer = v; return x; }
    static Value of_double(double v) { Value x; x.kind = Double; x.real = v; return x; }
    static Value of_pointer(void* p) { Value x; x.kind = Pointer; x.pointer = p; return x; }
    static Value of_text(const std::string& t) { Value x; x.kind = Text; x.text = t; return x; }

    long long as_integer() const;
    double as_double() const;
    void* as_pointer() const;
};

// What a call printed: the result, then name=value for each output.
struct Answer {
    std::string result;
    std::vector<std::string> outputs;
    Value kept;
    bool has_value = false;
};

class Script {
public:
    explicit Script(void* window) : window_(window) {}

    // An argument's value: integers (decimal, 0x hex, 'c'), floats, "text", null, @hwnd,
    // @junk, or $var followed by +N -N *N /N &N |N applied left to right.
    Value evaluate(const std::string& source);
    void keep(const std::string& name, const Value& v) { variables_[name] = v; }
    Value lookup(const std::string& name) const;
    // h1, h2, ... by first appearance; null for a null pointer.
    std::string handle_name(const void* handle);

private:
    void* window_;
    std::map<std::string, Value> variables_;
    std::map<const void*, int> handles_;
    unsigned char junk_[256];
    bool junk_filled_ = false;
};

std::string trim(const std::string& s);
std::string format_float(double v);
std::string quote_text(const char* text);
std::string quote_bytes(const char* bytes, std::size_t length);
std::string format_spectrum(const float* bins);

bool call_engine(Script& s, const std::string& name, const std::vector<std::string>& args, Answer& answer);
std::size_t engine_call_count();

}  // namespace replay
