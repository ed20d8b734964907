# fish completion for the Dornvale command line: its verbs, history's subverbs and each verb's
# options, the companions in any letter case, the profiles and history entries that the program
# itself lists, and the archives.

# The words before the one completed, without options and their values: verb, companion, ...
function __dornvale_args
    set -l words (commandline -opc)[2..-1]
    set -l skip 0
    set -l ended 0
    for word in $words
        if test $skip = 1
            set skip 0
        else if test $ended = 0; and contains -- $word --wine-prefix --as --to
            set skip 1
        else if test $ended = 0; and test "$word" = --
            set ended 1
        else if test $ended = 0; and string match -q -- '-*' $word
        else
            printf '%s\n' $word
        end
    end
end

function __dornvale_prefix
    set -l words (commandline -opc)
    set -l at (contains -i -- --wine-prefix $words)
    and printf '%s\n' --wine-prefix $words[(math $at + 1)]
end

# The verb, lowercased; with history's subverb as "history show" and so on.
function __dornvale_verb
    set -l args (__dornvale_args)
    set -l verb (string lower -- $args[1])
    if test "$verb" = history; and contains -- (string lower -- "$args[2]") show restore keep forget
        set verb "history "(string lower -- $args[2])
    end
    echo $verb
end

# The count of words after the verb (a subverb counts with it).
function __dornvale_count
    set -l n (count (__dornvale_args))
    string match -q 'history *' -- (__dornvale_verb); and set n (math $n - 1)
    echo (math $n - 1)
end

function __dornvale_companion
    set -l args (__dornvale_args)
    string match -q 'history *' -- (__dornvale_verb); and set -e args[2]
    echo $args[2]
end

function __dornvale_is
    set -l verb (__dornvale_verb)
    test (__dornvale_count) = $argv[1]; and contains -- $verb $argv[2..-1]
end

function __dornvale_profiles
    Dornvale (__dornvale_prefix) list (__dornvale_companion) 2>/dev/null | cut -f2
end

function __dornvale_entries
    Dornvale (__dornvale_prefix) history (__dornvale_companion) 2>/dev/null | awk -F '\t' '{ print $1 "\t" $3 ", " $4 }'
end

set -l __dornvale_verbs load save delete reset undo redo list exists history export import help
set -l __dornvale_changing load save delete reset undo redo import 'history restore' 'history keep' 'history forget'

# fish matches a candidate in any letter case where none matches as typed, so "ka" finds Kaleth.
complete -c Dornvale -f
complete -c Dornvale -n 'test (count (__dornvale_args)) = 0' -a "$__dornvale_verbs"
complete -c Dornvale -n '__dornvale_is 0 help' -a "$__dornvale_verbs"
complete -c Dornvale -n '__dornvale_is 1 help; and test (string lower -- (__dornvale_args)[2]) = history' -a 'show restore keep forget'
complete -c Dornvale -n '__dornvale_is 0 history' -a 'show restore keep forget'
complete -c Dornvale -n '__dornvale_is 0 load save delete reset undo redo list exists history export "history show" "history restore" "history keep" "history forget"; and not __fish_seen_argument -l all' -a 'Kaleth Trennic Morvand Quilby Panodrel'
complete -c Dornvale -n '__dornvale_is 1 load save delete export exists' -a '(__dornvale_profiles)'
complete -c Dornvale -n '__dornvale_is 1 "history show" "history restore" "history keep" "history forget"' -a '(__dornvale_entries)' -k
complete -c Dornvale -n '__dornvale_is 0 import; or __dornvale_is 2 export; or begin; __dornvale_is 0 export; and __fish_seen_argument -l all; end' -F

complete -c Dornvale -l help -s h -d 'the help, of the verb given'
complete -c Dornvale -n 'test (count (__dornvale_args)) = 0' -l version -d 'the version'
complete -c Dornvale -l json -d 'the result as JSON'
complete -c Dornvale -l box -d 'a failure in a box as well'
complete -c Dornvale -l wine-prefix -r -a '(__fish_complete_directories)' -d 'the companions\' Wine prefix'
complete -c Dornvale -n "contains -- (__dornvale_verb) $__dornvale_changing" -l dry-run -s n -d 'what would change, changing nothing'
complete -c Dornvale -n "contains -- (__dornvale_verb) $__dornvale_changing" -l quiet -s q -d 'nothing printed when done'
complete -c Dornvale -n 'contains -- (__dornvale_verb) delete reset "history forget"' -l yes -d 'confirm'
complete -c Dornvale -n 'test (__dornvale_verb) = undo' -l to -x -a '(__dornvale_entries)' -d 'undo until this entry is undone'
complete -c Dornvale -n 'test (__dornvale_verb) = history' -l verify -d 'read every kept file first'
complete -c Dornvale -n 'test (__dornvale_verb) = export' -l all -d 'every profile of every companion'
complete -c Dornvale -n 'test (__dornvale_verb) = export' -l force -d 'write over an archive that is there'
complete -c Dornvale -n 'test (__dornvale_verb) = import' -l as -x -d 'the name to import under'
complete -c Dornvale -n 'test (__dornvale_verb) = import' -l replace -d 'replace a profile there already'
