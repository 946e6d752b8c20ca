#pragma once
// Real models for the import benchmarks, beside the generated ones: a file of the shared model folder, or
// any file named by an environment variable, so that anyone can measure on a model of their own.

#include <cstddef>
#include <string>

namespace KELO::Bench {

// The path of a file in the shared model folder (the environment's KELO_DATA_DIR, else the shared data
// folder beside the project).
std::string DataFile(const std::string& relative);

// The path the environment variable names, or empty when it is unset.
std::string ModelPathFromEnvironment(const char* variable);

// The whole file, or empty when it cannot be read.
std::string ReadModelFile(const std::string& path);

// The memory the process holds now (resident set), in bytes; 0 where the system does not tell.
std::size_t ResidentBytes();

}  // namespace KELO::Bench
