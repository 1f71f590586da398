#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace carvelo {

// Why a source runs its computation.
enum class LoadCause {
  first,        // the first read
  invalidated,  // someone asked for a reload
  dependency,   // a source it depends on changed
};

// The published state of an asynchronous source. While a reload runs the
// previous value (and error) stay available, so a screen holding a draft can
// keep showing the last data.
template <typename T>
struct AsyncValue {
  enum class State { loading, data, error };

  bool loading = true;
  std::optional<T> value;    // the latest data; the last one while loading or failed
  std::exception_ptr error;  // the latest run's failure, if it failed
  LoadCause cause = LoadCause::first;
  std::uint64_t generation = 0;  // counts runs; only the latest run publishes

  State state() const {
    if (loading) return State::loading;
    return error ? State::error : State::data;
  }
  bool hasData() const { return state() == State::data; }
  bool hasError() const { return state() == State::error; }
};

// The sentence of a failure: CarveloError's message, else what().
QString errorText(const std::exception_ptr& error);

}  // namespace carvelo
