// The threads that draw slide pictures: a fixed number of them, each keeping
// its own renderer warm from one picture to the next, fed from a bounded
// queue. A page that asks for hundreds of pictures at once gets them drawn a
// few at a time instead of one thread each, and once the queue is full
// further requests are refused at once rather than piling up. The threads
// start with the first picture asked for: a Hub that draws none (an agent's
// silent start) never pays for them, and its start-up does not wait on them.
//
// A job goes to the thread that became idle last: pictures asked for one
// after another are all drawn by the same thread, whose glyphs and layouts
// are already cached, instead of going round threads that each warm up anew.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace slide_render {

inline constexpr std::size_t kPictureThreads = 4;
inline constexpr std::size_t kPictureQueue = 64;
// Each thread keeps the canvas buffers of its last picture for the next
// (sheetloom_raster::keep_spare_pixels); this long after falling idle it
// gives them back.
inline constexpr std::chrono::milliseconds kSparePixelsKept{1000};

class PicturePool {
public:
    explicit PicturePool(std::size_t threads = kPictureThreads, std::size_t queue_limit = kPictureQueue);
    // Lets the jobs being run finish, drops those still waiting (a dropped
    // job is destroyed unrun) and joins the threads.
    ~PicturePool();

    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Queues the job; false, leaving `job` untouched, when `queue_limit`
    // jobs are already waiting.
    bool try_run(std::function<void()>& job);

    // Hands the job to an idle thread; false, leaving `job` untouched, when
    // none is idle or none has started. Never queues: a job that may go
    // another way when the threads are busy does not take a place in line.
    bool try_run_idle(std::function<void()>& job);

    // The threads started so far: none until the first job, then all.
    std::size_t started_threads();

private:
    // One thread's place: a job handed to it while it waits idle.
    struct Worker {
        std::condition_variable wake;
        std::function<void()> job;
        bool handed = false;
    };

    void work(Worker& me);
    // The job given to the thread that went idle last; false when none is
    // idle. Under mutex_.
    bool hand_to_idle(std::function<void()>& job);

    const std::size_t thread_count_;
    const std::size_t queue_limit_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    // The threads waiting for work, the one that went idle last at the back.
    std::vector<Worker*> idle_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

}  // namespace slide_render
