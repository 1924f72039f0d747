// A plug-in loaded on its own, as the library loads it, and unloaded again at the end of the scope.
#pragma once

#include <dlfcn.h>

class PluginModule {
public:
    explicit PluginModule(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~PluginModule()
    {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const { return dlsym(handle_, name); }
    template <typename T>
    T* get(const char* name) const
    {
        return reinterpret_cast<T*>(dlsym(handle_, name));
    }

private:
    void* handle_;
};
