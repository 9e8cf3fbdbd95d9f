# bash completion for lumora-batch

_lumora_batch() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --from | --to)
            _filedir -d
            return
            ;;
        --method)
            COMPREPLY=($(compgen -W 'lumora gamma mixed local' -- "$cur"))
            return
            ;;
        --strength)
            COMPREPLY=($(compgen -W '25 50 75 100' -- "$cur"))
            return
            ;;
        --contrast-limit)
            COMPREPLY=($(compgen -W 'off 2 3 4' -- "$cur"))
            return
            ;;
        --tiles)
            COMPREPLY=($(compgen -W '4x4 8x8 16x16' -- "$cur"))
            return
            ;;
        --chroma)
            COMPREPLY=($(compgen -W 'auto 444 422 420' -- "$cur"))
            return
            ;;
        --output-range)
            COMPREPLY=($(compgen -W 'keep full 0:255' -- "$cur"))
            return
            ;;
        --gamma)
            COMPREPLY=($(compgen -W 'auto' -- "$cur"))
            return
            ;;
        --gamma-limits)
            COMPREPLY=($(compgen -W '0:255' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'jpg png gif tif bmp webp avif jxl' -- "$cur"))
            return
            ;;
        --quality)
            COMPREPLY=($(compgen -W '50 75 85 90 92 95 100' -- "$cur"))
            return
            ;;
        --jobs)
            COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur"))
            return
            ;;
        --help | -h | --version)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--from --to --method --output-range --gamma --gamma-limits
            --format --quality --lossless --jobs --recursive -r --keep-extension
            --skip-existing --dry-run --json --quiet --timings --help --version
            --strength --contrast-limit --tiles --chroma' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Positional inputs: image files and folders.
    _filedir '@(jpg|jpeg|jpe|png|gif|tif|tiff|bmp|webp|heic|heif|avif|jxl|JPG|JPEG|JPE|PNG|GIF|TIF|TIFF|BMP|WEBP|HEIC|HEIF|AVIF|JXL)'
} &&
    complete -F _lumora_batch lumora-batch
