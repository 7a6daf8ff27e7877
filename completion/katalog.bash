# bash completion for katalog: its commands, each command's options and their values, and
# the files each command takes.

_katalog() {
    local cur prev words cword
    _init_completion || return

    local commands="import export check order image inbox demo serve"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            import | export | check | order | image | inbox | demo | serve)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi

    case "$prev" in
        --category)
            mapfile -t COMPREPLY < <(compgen -W "1 2 3" -- "$cur")
            return
            ;;
        --dir | --masters | --orders | --out)
            _filedir -d
            return
            ;;
        --format)
            if [[ $command == order || $command == inbox ]]; then
                mapfile -t COMPREPLY < <(compgen -W "text csv json" -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -W "csv json" -- "$cur")
            fi
            return
            ;;
        -o | --output)
            _filedir iso
            return
            ;;
        --log)
            _filedir
            return
            ;;
        --capacity | --from-encoding | --ignore-column | --listen | --max-orders | \
            --max-connections | --max-per-client | --threads | --jobs)
            return
            ;;
        --separator)
            mapfile -t COMPREPLY < <(compgen -W ", ; tab" -- "$cur")
            return
            ;;
        --thousands)
            mapfile -t COMPREPLY < <(compgen -W ". ," -- "$cur")
            return
            ;;
    esac

    local options
    case "$command" in
        import)
            options="--help --category --dir --translit --truncate --separator --from-encoding"
            options+=" --ignore-column --thousands --allow-empty"
            ;;
        export) options="--help --category --dir --format" ;;
        check) options="--help" ;;
        order) options="--help --dir --format --picklist --force" ;;
        image) options="--help --masters --dir --output --capacity --dry-run --verify" ;;
        inbox)
            options="--help --orders --dir --format"
            for ((i = 1; i < cword; i++)); do
                if [[ ${words[i]} == make ]]; then
                    options="--help --masters --out --verify --jobs --orders --dir"
                fi
            done
            ;;
        demo) options="--help --force" ;;
        serve) options="--help --dir --listen --orders --log --max-orders --max-connections --max-per-client --threads" ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    case "$command" in
        import) _filedir csv ;;
        export) _filedir cd ;;
        order | image) _filedir ta4 ;;
        check | demo) _filedir -d ;;
        inbox) mapfile -t COMPREPLY < <(compgen -W "make" -- "$cur") ;;
        serve) ;;
    esac
}
complete -F _katalog katalog
