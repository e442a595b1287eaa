#pragma once
// A JSON value tree. Objects keep their keys in ascending byte order, whatever the order of
// insertion, so written objects (request bodies) come out sorted.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lanfan::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
public:
    enum class Type { Null, Bool, UInt, Int, Float, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(std::uint64_t n) : v_(n) {}
    // Negative numbers are Int; non-negative ones are stored as UInt.
    Value(std::int64_t n) {
        if (n < 0) v_ = n;
        else v_ = static_cast<std::uint64_t>(n);
    }
    Value(int n) : Value(static_cast<std::int64_t>(n)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_string() const { return type() == Type::String; }
    bool is_object() const { return type() == Type::Object; }
    bool is_array() const { return type() == Type::Array; }

    // Typed access: nullptr when the value has another type.
    const bool* as_bool() const { return std::get_if<bool>(&v_); }
    const std::uint64_t* as_uint() const { return std::get_if<std::uint64_t>(&v_); }
    const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&v_); }
    const double* as_float() const { return std::get_if<double>(&v_); }
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }

    // Member of an object value, or nullptr (also when this is not an object).
    const Value* find(std::string_view key) const {
        const Object* o = as_object();
        if (!o) return nullptr;
        auto it = o->find(key);
        return it == o->end() ? nullptr : &it->second;
    }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_{nullptr};
};

}  // namespace lanfan::json
