# Bash completion for kq3: commands, each command's options, the values of the options that
# take a fixed set, and file names elsewhere (.kq3 files where a recording is read, .csv for
# --from-csv). The stored types are those that kq3 create --help lists. Installed as share/bash-completion/completions/kq3.

_kq3() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    # The command is the first word after kq3 that is not --log or its FILE.
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --log) ((i++)) ;;
            -*) ;;
            *) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    case $prev in
        --log | -o | --output)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --from-csv)
            COMPREPLY=($(compgen -f -X '!*.@(csv|CSV|tsv|TSV)' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --format) COMPREPLY=($(compgen -W "csv tsv" -- "$cur")); return ;;
        --type)
            # The library's stored types, as the tool's own help lists them.
            local types
            types=$("${COMP_WORDS[0]}" create --help 2>/dev/null |
                        sed -n 's/.*--type[^{]*{\([^}]*\)}.*/\1/p')
            COMPREPLY=($(compgen -W "${types//,/ }" -- "$cur")); return ;;
        --derivative) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
        --delimiter) COMPREPLY=($(compgen -W "tab ';' '|' ':'" -- "$cur")); return ;;
        --sample-format) COMPREPLY=($(compgen -W "float double pcm16 pcm24 pcm32" -- "$cur")); return ;;
        --mat-version) COMPREPLY=($(compgen -W "5 7.3" -- "$cur")); return ;;
        --from | --to) COMPREPLY=($(compgen -W "kq3 wav flac aiff au caf w64 rf64 edf bdf h5 mat" \
                                            -- "$cur")); return ;;
        --channels | --dt | --date | --time | --trigger | --unit | --time-column | --start | \
            --end | --start-time | --end-time | --scale | --offset | --names)
            return ;;  # free text
    esac

    local options
    case $command in
        "") COMPREPLY=($(compgen -W "info names export create cut check convert --log --help --version" \
                                 -- "$cur"))
            return ;;
        info) options="--json --help" ;;
        names) options="--help" ;;
        export) options="--channels --time --units --smooth --derivative --start --end
                         --start-time --end-time --format --delimiter -o --output --help" ;;
        create) options="--from-csv --dt --type --date --time --trigger --unit --units-row
                         --delimiter --time-column --scale --offset --help" ;;
        cut) options="--channels --start --end --start-time --end-time --trigger --help" ;;
        check) options="--quick --help" ;;
        convert) options="--from --to --channels --names --raw-counts --sample-format --keep-stored
                          --dt --mat-version --time --split-rates --help" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == create || $command == convert ||
            ($command == cut && $prev == *.@(kq3|KQ3)) ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))  # OUT.kq3, a new file
    else
        COMPREPLY=($(compgen -f -X '!*.@(kq3|KQ3)' -- "$cur") $(compgen -d -- "$cur"))
    fi
}

complete -o filenames -F _kq3 kq3
