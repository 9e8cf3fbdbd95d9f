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
            COMPREPLY=($(compgen -W 'lumora gamma mixed' -- "$cur"))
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
        --raw-develop)
            COMPREPLY=($(compgen -W 'fast full' -- "$cur"))
            return
            ;;
        --prefer)
            COMPREPLY=($(compgen -W 'raw rendered' -- "$cur"))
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
            --skip-existing --dry-run --json --quiet --timings --raw-develop --prefer --help
            --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Positional inputs: image files and folders.
    _filedir '@(jpg|jpeg|jpe|png|gif|tif|tiff|bmp|webp|heic|heif|avif|jxl|JPG|JPEG|JPE|PNG|GIF|TIF|TIFF|BMP|WEBP|HEIC|HEIF|AVIF|JXL|dng|cr2|cr3|crw|nef|nrw|arw|sr2|srf|raf|orf|rw2|pef|srw|3fr|iiq|erf|mef|mos|x3f|mrw|kdc|dcr|rwl|DNG|CR2|CR3|CRW|NEF|NRW|ARW|SR2|SRF|RAF|ORF|RW2|PEF|SRW|3FR|IIQ|ERF|MEF|MOS|X3F|MRW|KDC|DCR|RWL)'
} &&
    complete -F _lumora_batch lumora-batch
