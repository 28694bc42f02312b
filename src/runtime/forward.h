// Declarations of the run time's types for headers that only name them, such
// as a module's interface declaring `runtime::Task<Reply> ask(...)`. Bodies
// that co_await a task include "runtime/runtime.h" instead.
#pragma once

namespace boost::asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace boost::asio

namespace runtime {

// A coroutine run by the run time; see runtime.h for the rules it follows.
template <typename T>
using Task = boost::asio::awaitable<T, boost::asio::any_io_executor>;

using Executor = boost::asio::any_io_executor;

class Runtime;
struct RuntimeOptions;
class AsyncMutex;

template <typename T>
class Channel;
template <typename T>
class OneshotSender;
template <typename T>
class OneshotReceiver;
template <typename T>
struct Oneshot;

}  // namespace runtime
