// driver/options.cpp -- the option parser.
#include "driver/options.h"

#include <cstdio>
#include <cstdlib>

#include "estimation/params.h"

int get_args(int argc, char** argv, int* skip_neutrality_test, int* samplingbias, float* user_theta,
             float* user_rho, float* user_core, int* estimate, int* verbose, int* skip_all, int* runs_option,
             int* print_tree, int* generations_given, float* generations, int* scale_tree) {
    for (int i = 4; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            std::fprintf(stderr, "Options should start with \"-\". You wrote: %s\n", arg);
            continue;
        }
        const char letter = arg[1];
        const bool takes_value =
            letter == 'c' || letter == 'g' || letter == 'q' || letter == 'r' || letter == 't';
        if (takes_value) {
            if (i + 1 >= argc) return -1;
            ++i;
        }
        // The value is converted whatever it looks like, even when it starts with '-'.
        const char* value = argv[i];
        switch (letter) {
            case 'a': *skip_all = 1; break;
            case 'b': *scale_tree = 0; break;
            case 'c':
                *user_core = static_cast<float>(std::atof(value));
                *estimate = 0;
                break;
            case 'd': *verbose = 0; break;
            case 'g':
                *generations = static_cast<float>(std::atof(value));
                *generations_given = 1;
                break;
            case 'n': *skip_neutrality_test = 1; break;
            case 'p': *print_tree = 1; break;
            case 'q': *runs_option = std::atoi(value); break;
            case 'r':
                *user_rho = static_cast<float>(std::atof(value));
                *estimate = 0;
                break;
            case 's': *samplingbias = 1; break;
            case 't':
                *user_theta = static_cast<float>(std::atof(value));
                *estimate = 0;
                break;
            case 'z': g_includecoreflag = 1; break;
            default: std::fprintf(stderr, "Unknown option %s\n", arg); break;
        }
    }
    return 0;
}

int parse_options(int argc, char** argv, RunSettings* s) {
    return get_args(argc, argv, &s->skip_neutrality_test, &s->samplingbias, &s->user_theta, &s->user_rho,
                    &s->user_core, &s->estimate, &s->verbose, &s->skip_all, &s->runs_option, &s->print_tree,
                    &s->generations_given, &s->generations, &s->scale_tree);
}

int run_count(const RunSettings& settings) {
    return settings.runs_option != 0 ? settings.runs_option : 10000;
}
